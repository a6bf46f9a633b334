#pragma once

#include <optional>
#include <string>

// The parts of an RTSP address as the client uses them:
// rtsp://[user[:password]@]host[:port][/path?query], the user and password
// percent-encoded (as the stream URL rule writes them) and decoded here.
struct RtspUrl {
    static constexpr int DEFAULT_PORT = 554;

    std::string user, password, host, port;
    std::string rest; // "/path?query", "/" when there is none

    // Nothing when `url` is no rtsp:// address with a host and a numeric port.
    static std::optional<RtspUrl> parse(const std::string& url);
    // The address without the user and password, its port always written.
    std::string without_credentials() const;
};
