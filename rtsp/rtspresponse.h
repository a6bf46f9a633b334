#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One message of an RTSP server: an answer (its status, headers and body),
// or a request of the server's own (status 0 and its method), which the
// client answers.
struct RtspResponse {
    int status = 0;
    std::string method; // of a request
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first header of that name (names compare without case); empty
    // when there is none.
    std::string header(const std::string& name) const;
    // Every header of that name, in order.
    std::vector<std::string> all(const std::string& name) const;
    bool has(const std::string& name) const;
    // What the client answers to a request of the server's own (a
    // keep-alive of its own, or a question), so that it does not end the
    // session `session`: 200 for what it does, 501 for what it does not.
    std::string client_answer(const std::string& session) const;

    // Reads one message from the start of `data`. Lines may end in CRLF, LF
    // or a lone CR, as servers send them. Returns the bytes it took, 0 while
    // the message may still be incomplete; -1 when the bytes do not begin a
    // message (decided as early as the first byte that cannot belong to
    // one), or an oversized one.
    static long parse(const char* data, std::size_t size, RtspResponse& response);
    static long parse(const std::string& buffer, RtspResponse& response)
    {
        return parse(buffer.data(), buffer.size(), response);
    }
};
