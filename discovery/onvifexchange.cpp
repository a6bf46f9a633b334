/*
 * Walks a device through its ONVIF queries and fills in the discovered cameras with the results.
 * Each step feeds the next: the clock is synced before the first query, the capabilities give the
 * media address, the profiles give the tokens, and a token yields a stream URI. A failure in the
 * first two queries ends the walk, while a failed stream query costs just that profile, unless it
 * is a refusal.
 */
#include "discovery/onvifexchange.h"
#include "discovery/httpfetch.h"
#include "discovery/onvifmedia.h"
#include "discovery/onvifsession.h"

#include <QUrl>

#include <arpa/inet.h>

#include <algorithm>

namespace
{

bool is_ipv4(const std::string& host)
{
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

} // namespace

OnvifStreams query_onvif_streams(const std::string& device_address, const OnvifLogin& login,
                                 const std::atomic<bool>* abort)
{
    OnvifStreams result;
    OnvifSession device(device_address, login, abort);
    device.sync_clock(device_address);
    const OnvifAnswer capabilities = device.ask(get_capabilities_body(), result.error);
    if (capabilities.refused || !result.error.empty()) {
        result.refused = capabilities.refused;
        return result;
    }
    result.ptz_address = capabilities.ptz_address;
    // A device that names no media service is asked for its profiles at the device address itself.
    OnvifSession media =
        capabilities.media_address.empty() ? device : device.at(capabilities.media_address);
    const OnvifAnswer profiles = media.ask(get_profiles_body(), result.error);
    if (profiles.refused || !result.error.empty()) {
        result.refused = profiles.refused;
        return result;
    }
    for (std::size_t i = 0; i < profiles.profiles.size() && i < ONVIF_PROFILES_MAX; ++i) {
        // Streams gathered before an abort are kept, and the result still counts as ok() if there
        // is at least one.
        if (abort && abort->load())
            break;
        const OnvifProfile& profile = profiles.profiles[i];
        std::string error;
        const OnvifAnswer stream = media.ask(get_stream_uri_body(profile.token), error);
        if (stream.refused) {
            // A sign-in refused midway counts for the whole device, so the streams gathered so far
            // are dropped.
            result.refused = true;
            result.streams.clear();
            return result;
        }
        const std::optional<std::string> path = rtsp_uri_path(stream.uri);
        if (!error.empty() || !path)
            continue; // this profile has no address we can play; the others may
        if (result.streams.empty()) {
            const QUrl uri(QString::fromStdString(stream.uri));
            const std::string host = uri.host().toStdString();
            // A host name becomes empty text, and find_onvif_cameras then keeps the address that
            // discovery found.
            result.host = is_ipv4(host) ? host : std::string();
            // QUrl gives -1 for a URI without a port.
            result.port = uri.port() > 0 ? uint16_t(uri.port()) : 0;
        }
        result.streams.push_back({*path, onvif_profile_label(profile), std::max(0, profile.width),
                                  std::max(0, profile.height)});
        // Pushed in step with the stream above: link_onvif_device uses one index for both lists.
        result.profile_tokens.push_back(profile.token);
    }
    if (result.streams.empty())
        result.error = "the device lists no RTSP stream";
    return result;
}

OnvifSearch find_onvif_cameras(int timeout, const OnvifLogin& login, const std::atomic<bool>* abort)
{
    OnvifSearch search = discover_ws_onvif_cameras(timeout, abort);
    for (FoundDevice& device : search.devices) {
        if (abort && abort->load())
            break;
        if (device.location.empty())
            continue;
        const OnvifStreams streams = query_onvif_streams(device.location, login, abort);
        // The entry stays in the list just as discovery made it.
        if (!streams.ok())
            continue;
        device.sign_in_needed = false;
        device.streams = streams.streams;
        // Both front() calls rely on ok(), which demands at least one stream.
        device.stream_path = streams.streams.front().path;
        device.onvif = {device.location, streams.profile_tokens.front(), streams.ptz_address};
        device.port = streams.port;
        if (!streams.host.empty())
            device.ip = streams.host;
        device.user = login.user;
        device.password = login.password;
    }
    return search;
}
