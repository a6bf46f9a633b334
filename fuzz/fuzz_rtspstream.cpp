// What a camera sends on its RTSP connection: answers (with session
// descriptions and sign-in challenges) and RTP packets interleaved between
// them, read the way the client reads them.
#include "rtsp/rtpdepacketizer.h"
#include "rtsp/rtspauthorization.h"
#include "rtsp/rtspresponse.h"
#include "rtsp/sessiondescription.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    RtpDepacketizer h264(RtpDepacketizer::Codec::H264);
    RtpDepacketizer h265(RtpDepacketizer::Codec::H265);
    RtpDepacketizer::AccessUnit unit;
    std::size_t at = 0;
    while (at < input.size()) {
        if (input[at] == '$') {
            if (input.size() - at < 4)
                break;
            const std::size_t length =
                std::size_t(std::uint8_t(input[at + 2])) << 8 | std::uint8_t(input[at + 3]);
            if (input.size() - at - 4 < length)
                break;
            const auto* packet = reinterpret_cast<const std::uint8_t*>(input.data() + at + 4);
            h264.push(packet, length);
            h265.push(packet, length);
            while (h264.pop(unit) || h265.pop(unit)) {
            }
            at += 4 + length;
            continue;
        }
        RtspResponse response;
        const long taken = RtspResponse::parse(input.substr(at), response);
        if (taken <= 0)
            break;
        at += std::size_t(taken);
        const SessionDescription description = SessionDescription::parse(response.body);
        (void)resolve_control(response.header("Content-Base"), description.control);
        if (description.audio.present())
            (void)description.audio.facts_text();
        RtspAuthorization authorization(response.all("WWW-Authenticate"), "user", "pass");
        if (authorization.valid())
            (void)authorization.header("DESCRIBE", "rtsp://camera/live");
    }
    return 0;
}
