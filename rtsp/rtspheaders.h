#pragma once

#include <optional>
#include <string>

// The headers of a SETUP answer that the client reads, as plain parsing.
namespace rtsp_headers
{

// "Session: id;timeout=30" (the parameter's name in any case, spaces
// around its parts allowed).
struct Session {
    std::string id;
    std::optional<long long> timeout_s; // where a positive time-out is given
};
Session parse_session(const std::string& header);

// The interleaved channels of an answer's "Transport" for RTP over the
// RTSP connection: "interleaved=2-3", "interleaved=4" (RTCP on the next),
// or TCP without them (0 and 1). nullopt where the server answered with
// another transport.
struct Channels {
    int rtp = 0;
    int rtcp = 1;
};
std::optional<Channels> interleaved_channels(const std::string& transport);

} // namespace rtsp_headers
