/*
 * Cuts one RTSP message at a time off the front of a receive buffer and looks up its headers.
 * Parsing runs from the first bytes to the blank line that ends the head, then through the header
 * lines, whose Content-Length tells how much body must follow. Nothing is remembered between
 * calls: an incomplete message is parsed again from its start once more bytes are there. The
 * caller's response is written only after a whole message was read.
 */
#include "stream/rtspresponse.h"

#include <cstdlib>
#include <strings.h>

namespace
{

// A session description is a few kilobytes; more is not an answer to us.
constexpr std::size_t HEAD_MAX = 64 * 1024;
constexpr long BODY_MAX = 1024 * 1024;

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::string RtspResponse::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

std::vector<std::string> RtspResponse::all(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            values.push_back(value);
    return values;
}

long RtspResponse::parse(const std::string& buffer, RtspResponse& response)
{
    // An answer begins "RTSP/"; a request of the server's own (a keep-alive
    // of its own, an announcement) begins with its method in capitals.
    static const std::string prefix = "RTSP/";
    // Only the bytes that have arrived are compared, so "RT" still counts as a possible answer and
    // gives 0, not -1.
    const std::size_t compared = std::min(buffer.size(), prefix.size());
    const bool answer = buffer.compare(0, compared, prefix, 0, compared) == 0;
    if (!answer && (buffer.empty() || buffer[0] < 'A' || buffer[0] > 'Z'))
        return -1;
    const auto head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return buffer.size() > HEAD_MAX ? -1 : 0;
    if (!answer) {
        const std::string first = buffer.substr(0, buffer.find("\r\n"));
        // A capital letter alone proves little, so the request line must also end in these nine
        // characters, as "OPTIONS * RTSP/1.0" does.
        if (first.size() < 9 || first.compare(first.size() - 9, 9, " RTSP/1.0") != 0)
            return -1;
    }

    RtspResponse parsed;
    std::size_t at = 0;
    bool first = true;
    while (at < head_end) {
        const auto line_end = buffer.find("\r\n", at);
        const std::string line = buffer.substr(at, line_end - at);
        // The last header line ends at head_end itself, so the search for its line end cannot
        // fail.
        at = line_end + 2;
        if (first) {
            first = false;
            if (!answer)
                continue; // a request: status 0
            const auto space = line.find(' ');
            if (space == std::string::npos)
                return -1;
            char* end = nullptr;
            const long status = std::strtol(line.c_str() + space + 1, &end, 10);
            if (end == line.c_str() + space + 1 || status < 100 || status > 999)
                return -1;
            parsed.status = int(status);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        parsed.headers.emplace_back(trimmed(line.substr(0, colon)),
                                    trimmed(line.substr(colon + 1)));
    }
    long length = 0;
    const std::string declared = parsed.header("Content-Length");
    if (!declared.empty()) {
        char* end = nullptr;
        length = std::strtol(declared.c_str(), &end, 10);
        if (end == declared.c_str() || length < 0 || length > BODY_MAX)
            return -1;
    }
    // With head_end at 100 and a length of 50 the message takes 154 bytes; 120 bytes in the buffer
    // still give 0.
    const std::size_t total = head_end + 4 + std::size_t(length);
    if (buffer.size() < total)
        return 0;
    parsed.body = buffer.substr(head_end + 4, std::size_t(length));
    response = std::move(parsed);
    return long(total);
}
