#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One message of an RTSP server: an answer (its status, headers and body),
// or a request of the server's own (status 0), which the client only skips.
struct RtspResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (names compare without case); empty
    // when there is none.
    std::string header(const std::string& name) const;
    // Every header of that name, in order.
    std::vector<std::string> all(const std::string& name) const;

    // Reads one message from the start of `buffer`. Returns the bytes it
    // took, 0 while the message is still incomplete; -1 when the bytes are
    // not RTSP, or an oversized message.
    static long parse(const std::string& buffer, RtspResponse& response);
};
