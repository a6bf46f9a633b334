/*
 * Checks channel, length and RTP version before waiting for the rest, so stray bytes are rejected
 * early; `frame` changes only on success.
 */
#include "rtsp/interleavedframe.h"

InterleavedFrame::Found InterleavedFrame::read(const char* at, std::size_t left, int rtp_channel,
                                               int rtcp_channel, InterleavedFrame& frame)
{
    // Four header bytes plus the packet's first, which holds the version.
    if (left < 5)
        return Found::Incomplete;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(at);
    const int channel = bytes[1];
    if (rtp_channel >= 0 && channel != rtp_channel && channel != rtcp_channel)
        return Found::NotFrame;
    const std::size_t length = std::size_t(bytes[2]) << 8 | bytes[3];
    if (length < 4 || (bytes[4] & 0xc0) != 0x80)
        return Found::NotFrame;
    // A length of 100 needs 104 bytes.
    if (left < 4 + length)
        return Found::Incomplete;
    frame.channel = channel;
    frame.packet = bytes + 4;
    frame.length = length;
    return Found::Frame;
}
