// What ONVIF devices on the network send: WS-Discovery answers and SOAP
// answers to the media and PTZ queries, and the stream addresses they give.
#include "discovery/onvifmedia.h"
#include "discovery/wsdiscovery.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const OnvifProbeMatch& match : parse_probe_matches(text, "urn:uuid:fuzz")) {
        (void)onvif_device_address(match.xaddrs);
        (void)onvif_device_name(match.scopes, "10.0.0.1");
    }
    const OnvifAnswer answer = parse_onvif_answer(text);
    for (const OnvifProfile& profile : answer.profiles)
        (void)onvif_profile_label(profile);
    (void)rtsp_uri_path(answer.uri);
    (void)rtsp_uri_path(text);
    return 0;
}
