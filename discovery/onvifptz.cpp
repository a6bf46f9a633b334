/*
 * Builds the PTZ request bodies, links a camera to one of its device's media profiles, and sends
 * the commands for a link. The public commands of OnvifPtz pass through ask, which syncs the clock
 * once, sends the body to the PTZ service and reduces the outcome to a text: empty for success,
 * otherwise the reason.
 */
#include "discovery/onvifptz.h"

#include "core/streamchoice.h"
#include "discovery/onvifexchange.h"

#include <QString>

#include <cstdio>

namespace
{

// Escapes the XML special characters of a text node or attribute.
std::string xml_text(const std::string& text)
{
    // Covers the ampersand, both angle brackets and the double quote, but not the single quote, so
    // an attribute holding this text must use double quotes.
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

std::string profile_element(const std::string& profile)
{
    return "<tptz:ProfileToken>" + xml_text(profile) + "</tptz:ProfileToken>";
}

// A velocity part as the schema's float; never in a locale's own form.
std::string speed_text(double value)
{
    // Two decimals: 0.5 becomes "0.50", and 0.004 becomes "0.00".
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

std::string continuous_move_body(const std::string& profile, const PtzVelocity& velocity)
{
    // Pan, tilt and zoom are sent together, a resting axis as 0.00. No timeout is given, so the
    // movement is meant to be ended by a stop.
    return "<tptz:ContinuousMove>" + profile_element(profile) + "<tptz:Velocity><tt:PanTilt x=\"" +
           speed_text(velocity.pan) + "\" y=\"" + speed_text(velocity.tilt) + "\"/><tt:Zoom x=\"" +
           speed_text(velocity.zoom) + "\"/></tptz:Velocity></tptz:ContinuousMove>";
}

std::string ptz_stop_body(const std::string& profile)
{
    return "<tptz:Stop>" + profile_element(profile) +
           "<tptz:PanTilt>true</tptz:PanTilt><tptz:Zoom>true</tptz:Zoom></tptz:Stop>";
}

std::string get_presets_body(const std::string& profile)
{
    return "<tptz:GetPresets>" + profile_element(profile) + "</tptz:GetPresets>";
}

std::string goto_preset_body(const std::string& profile, const std::string& preset)
{
    return "<tptz:GotoPreset>" + profile_element(profile) + "<tptz:PresetToken>" +
           xml_text(preset) + "</tptz:PresetToken></tptz:GotoPreset>";
}

std::string set_preset_body(const std::string& profile, const std::string& name)
{
    // Without a preset token the request asks for a new preset; the device picks the token and
    // returns it in the answer.
    return "<tptz:SetPreset>" + profile_element(profile) + "<tptz:PresetName>" + xml_text(name) +
           "</tptz:PresetName></tptz:SetPreset>";
}

std::string goto_home_position_body(const std::string& profile)
{
    return "<tptz:GotoHomePosition>" + profile_element(profile) + "</tptz:GotoHomePosition>";
}

OnvifLinking link_onvif_device(const std::string& device_address, const std::string& stream_path,
                               const OnvifLogin& login, const std::atomic<bool>* abort)
{
    OnvifLinking result;
    const OnvifStreams streams = query_onvif_streams(device_address, login, abort);
    if (!streams.ok()) {
        result.refused = streams.refused;
        if (!streams.refused)
            result.error = streams.error.empty() ? "no answer" : streams.error;
        return result;
    }
    // The first profile is the default if no path matches below. front() is valid because ok()
    // demands a stream and each stream has its token.
    result.link = {device_address, streams.profile_tokens.front(), streams.ptz_address};
    // The profile of the camera's own stream, when the device lists it.
    for (std::size_t i = 0; i < streams.streams.size(); ++i)
        if (same_stream_path(streams.streams[i].path, stream_path)) {
            result.link.profile = streams.profile_tokens[i];
            break;
        }
    return result;
}

// The session reads _link.ptz because the parameter has been moved from by then. Members are
// initialised in declaration order, so _link must stay declared before _session.
OnvifPtz::OnvifPtz(OnvifLink link, OnvifLogin login, const std::atomic<bool>* abort)
    : _link(std::move(link)), _session(_link.ptz, std::move(login), abort)
{
}

std::string OnvifPtz::ask(const std::string& body, OnvifAnswer* answer)
{
    if (!_clock_synced) {
        // The clock is read at the device address, while commands go to the PTZ address. The flag
        // is set whatever the outcome, so later commands skip this exchange.
        _session.sync_clock(_link.device);
        _clock_synced = true;
    }
    std::string error;
    const OnvifAnswer got = _session.ask(body, error);
    if (got.refused)
        return "the camera refused the sign-in";
    if (!error.empty())
        return error;
    // Written only on success; after a failure the caller's answer keeps its defaults.
    if (answer)
        *answer = got;
    return {};
}

std::string OnvifPtz::move(const PtzVelocity& velocity)
{
    return ask(continuous_move_body(_link.profile, velocity));
}

std::string OnvifPtz::stop()
{
    return ask(ptz_stop_body(_link.profile));
}

std::string OnvifPtz::go_home()
{
    return ask(goto_home_position_body(_link.profile));
}

std::string OnvifPtz::go_to_preset(const std::string& token)
{
    return ask(goto_preset_body(_link.profile, token));
}

std::string OnvifPtz::save_preset(const std::string& name, std::string& token)
{
    OnvifAnswer answer;
    const std::string error = ask(set_preset_body(_link.profile, name), &answer);
    // After a failure this empties the caller's token.
    token = answer.preset_token;
    return error;
}

std::string OnvifPtz::presets(std::vector<OnvifPreset>& presets)
{
    OnvifAnswer answer;
    const std::string error = ask(get_presets_body(_link.profile), &answer);
    // Replaces the caller's list, with an empty one after a failure, so the returned text must
    // tell "no presets" from "not asked".
    presets = answer.presets;
    return error;
}
