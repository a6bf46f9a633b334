/*
 * Converts between a record's "onvif" member and an OnvifLink. Reading tolerates missing or
 * mistyped texts by treating them as empty, and only an empty device address makes the whole link
 * absent.
 */
#include "core/onviflink.h"

namespace
{

std::string text_member(const CameraConfig& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::optional<OnvifLink> record_onvif_link(const CameraConfig& record)
{
    const auto member = record.find("onvif");
    if (member == record.end() || !member->is_object())
        return std::nullopt;
    OnvifLink link{text_member(*member, "device"), text_member(*member, "profile"),
                   text_member(*member, "ptz")};
    if (link.device.empty())
        return std::nullopt;
    return link;
}

void set_record_onvif_link(CameraConfig& record, const OnvifLink& link)
{
    // Built as a new object, so that nothing of an earlier link, such as its "ptz", survives the
    // replacement.
    CameraConfig member = CameraConfig::object();
    member["device"] = link.device;
    member["profile"] = link.profile;
    if (!link.ptz.empty())
        member["ptz"] = link.ptz;
    record["onvif"] = std::move(member);
}
