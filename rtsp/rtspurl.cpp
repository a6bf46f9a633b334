#include "rtsp/rtspurl.h"

#include "core/percentdecoding.h"

#include <algorithm>
#include <strings.h>

std::optional<RtspUrl> RtspUrl::parse(const std::string& url)
{
    if (url.size() < 7 || strncasecmp(url.c_str(), "rtsp://", 7) != 0)
        return std::nullopt;
    RtspUrl parts;
    const std::string after = url.substr(7);
    const auto slash = after.find('/');
    std::string authority = after.substr(0, slash);
    parts.rest = slash == std::string::npos ? "/" : after.substr(slash);
    // The last @ ends the credentials, so one left unencoded in a password stays in it:
    // "u:p@q@cam" gives the password "p@q" and the host "cam".
    const auto at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        authority.erase(0, at + 1);
        const auto colon = credentials.find(':');
        parts.user = percent_decode(credentials.substr(0, colon));
        if (colon != std::string::npos)
            parts.password = percent_decode(credentials.substr(colon + 1));
    }
    std::string host = authority;
    std::string port = std::to_string(DEFAULT_PORT);
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return std::nullopt;
            // "[::1]:8554" has its closing bracket at 4, so the port starts at 6 and the host is
            // the 3 characters from 1.
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    if (host.empty() || port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    parts.host = host;
    parts.port = port;
    return parts;
}

std::string RtspUrl::without_credentials() const
{
    // A colon in the host means an IPv6 address; parse() took its brackets off, and without them
    // the port could not be told apart.
    const bool bracketed = host.find(':') != std::string::npos;
    return "rtsp://" + (bracketed ? "[" + host + "]" : host) + ":" + port + rest;
}
