/*
 * Plain text parsing of two SETUP answer headers, each by its own function and without shared
 * state: the session id with its time-out, and the channel pair that carries RTP and RTCP. Session
 * parameters other than the time-out are passed over.
 */
#include "rtsp/rtspheaders.h"

#include <cstdlib>
#include <strings.h>

namespace rtsp_headers
{
namespace
{

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

Session parse_session(const std::string& header)
{
    Session session;
    const auto semicolon = header.find(';');
    session.id = trimmed(header.substr(0, semicolon));
    std::size_t at = semicolon;
    while (at != std::string::npos) {
        const auto next = header.find(';', at + 1);
        // For the last parameter `next` is npos and the count wraps to a huge one, which substr
        // cuts to the end of the header.
        const std::string parameter = trimmed(header.substr(at + 1, next - at - 1));
        const auto equals = parameter.find('=');
        if (equals != std::string::npos &&
            strcasecmp(trimmed(parameter.substr(0, equals)).c_str(), "timeout") == 0) {
            const long long seconds =
                std::strtoll(trimmed(parameter.substr(equals + 1)).c_str(), nullptr, 10);
            // strtoll gives 0 for text that is no number, so such a time-out stays unset, like a
            // zero or negative one.
            if (seconds > 0)
                session.timeout_s = seconds;
        }
        at = next;
    }
    return session;
}

std::optional<Channels> interleaved_channels(const std::string& transport)
{
    if (const auto at = transport.find("interleaved="); at != std::string::npos) {
        char* end = nullptr;
        Channels channels;
        channels.rtp = int(std::strtol(transport.c_str() + at + 12, &end, 10));
        channels.rtcp =
            end && *end == '-' ? int(std::strtol(end + 1, nullptr, 10)) : channels.rtp + 1;
        return channels;
    }
    if (transport.find("TCP") != std::string::npos)
        return Channels{};
    return std::nullopt;
}

} // namespace rtsp_headers
