#include "discovery/onvifexchange.h"
#include "discovery/httpfetch.h"
#include "discovery/onvifmedia.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <QUrl>

#include <arpa/inet.h>

#include <algorithm>

namespace
{

// One signed request and its answer, read. `clock_offset` (seconds) brings
// our clock to the device's, which checks the token's creation time.
struct Exchange {
    std::string address;
    const OnvifLogin& login;
    long long clock_offset = 0;
    const std::atomic<bool>* abort = nullptr;
    // Set once the device has answered 401 to a token: from then on every
    // request is also offered HTTP digest.
    bool http_digest = false;

    OnvifAnswer ask(const std::string& body, std::string& error, bool sign = true)
    {
        std::string nonce(16, '\0');
        for (char& byte : nonce)
            byte = char(QRandomGenerator::system()->bounded(256));
        const std::string created = QDateTime::currentDateTimeUtc()
                                        .addSecs(clock_offset)
                                        .toString(Qt::ISODate)
                                        .toStdString();
        const std::string user = sign ? login.user : std::string();
        const std::string request = onvif_request(body, user, login.password, nonce, created);
        const HttpDigestLogin digest{login.user, login.password};
        const auto post = [&](bool with_digest) {
            return http_post(address, request, "application/soap+xml; charset=utf-8",
                             ONVIF_REQUEST_TIMEOUT, with_digest ? &digest : nullptr, abort);
        };
        // Digest is not offered at first: a client ready for it sends its
        // first try without a body, which a device checking the token refuses.
        HttpFetch fetch = post(sign && !user.empty() && http_digest);
        if (fetch.ok && fetch.status == 401 && sign && !user.empty() && !http_digest) {
            http_digest = true;
            fetch = post(true);
        }
        if (!fetch.ok) {
            error = fetch.error;
            return {};
        }
        OnvifAnswer answer = parse_onvif_answer(fetch.body);
        if (fetch.status == 401 || fetch.status == 403)
            answer.refused = true;
        if (answer.refused) {
            answer.ok = false;
            return answer;
        }
        if (!answer.ok || fetch.status != 200) {
            error = "no valid answer (HTTP " + std::to_string(fetch.status) + ")";
            return {};
        }
        return answer;
    }
};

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
    Exchange device{device_address, login, 0, abort};
    if (!login.user.empty()) {
        // Devices refuse a token whose time is far from their own clock,
        // and camera clocks are often wrong; this question needs no sign-in.
        std::string ignored;
        const OnvifAnswer time = device.ask(get_system_date_and_time_body(), ignored, false);
        if (time.device_utc > 0)
            device.clock_offset = time.device_utc - QDateTime::currentSecsSinceEpoch();
    }
    const OnvifAnswer capabilities = device.ask(get_capabilities_body(), result.error);
    if (capabilities.refused || !result.error.empty()) {
        result.refused = capabilities.refused;
        return result;
    }
    Exchange media = device;
    if (!capabilities.media_address.empty())
        media.address = capabilities.media_address;
    const OnvifAnswer profiles = media.ask(get_profiles_body(), result.error);
    if (profiles.refused || !result.error.empty()) {
        result.refused = profiles.refused;
        return result;
    }
    for (std::size_t i = 0; i < profiles.profiles.size() && i < ONVIF_PROFILES_MAX; ++i) {
        if (abort && abort->load())
            break;
        const OnvifProfile& profile = profiles.profiles[i];
        std::string error;
        const OnvifAnswer stream = media.ask(get_stream_uri_body(profile.token), error);
        if (stream.refused) {
            result.refused = true;
            result.streams.clear();
            return result;
        }
        const QUrl uri(QString::fromStdString(stream.uri), QUrl::StrictMode);
        if (!error.empty() || !uri.isValid() || uri.scheme().toLower() != QLatin1String("rtsp"))
            continue; // this profile has no address we can play; the others may
        std::string path = uri.path(QUrl::FullyEncoded).toStdString();
        if (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        if (uri.hasQuery())
            path += "?" + uri.query(QUrl::FullyEncoded).toStdString();
        if (result.streams.empty()) {
            const std::string host = uri.host().toStdString();
            result.host = is_ipv4(host) ? host : std::string();
            result.port = uri.port() > 0 ? uint16_t(uri.port()) : 0;
        }
        result.streams.push_back({path, onvif_profile_label(profile), std::max(0, profile.width),
                                  std::max(0, profile.height)});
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
        if (!streams.ok())
            continue;
        device.sign_in_needed = false;
        device.streams = streams.streams;
        device.stream_path = streams.streams.front().path;
        device.port = streams.port;
        if (!streams.host.empty())
            device.ip = streams.host;
        device.user = login.user;
        device.password = login.password;
    }
    return search;
}
