/*
 * Reads the fixed header, then narrows the payload from both ends: sources and extension move
 * `begin` forward, padding moves `end` back. Each length is checked against `end` before the bytes
 * behind it are used.
 */
#include "rtsp/rtppacket.h"

namespace
{

constexpr std::size_t RTP_HEADER = 12;

std::uint16_t be16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::optional<RtpPacket> RtpPacket::parse(const std::uint8_t* packet, std::size_t size)
{
    if (size < RTP_HEADER || (packet[0] >> 6) != 2)
        return std::nullopt;
    const bool padding = packet[0] & 0x20;
    const bool extension = packet[0] & 0x10;
    const std::size_t csrc_count = packet[0] & 0x0f;
    RtpPacket rtp;
    rtp.marker = packet[1] & 0x80;
    rtp.payload_type = packet[1] & 0x7f;
    rtp.sequence = be16(packet + 2);
    rtp.timestamp = be32(packet + 4);
    rtp.ssrc = be32(packet + 8);

    std::size_t begin = RTP_HEADER + 4 * csrc_count;
    std::size_t end = size;
    if (begin > end)
        return std::nullopt;
    if (extension) {
        if (begin + 4 > end)
            return std::nullopt;
        // The extension's length counts 32-bit words after its own 4 bytes: 2 words skip 4 + 8 =
        // 12.
        begin += 4 + 4 * std::size_t(be16(packet + begin + 2));
        if (begin > end)
            return std::nullopt;
    }
    if (padding) {
        const std::size_t pad = packet[size - 1];
        // The last byte counts itself, so 0 is invalid; padding may fill the whole payload and
        // leave size 0.
        if (pad == 0 || begin + pad > end)
            return std::nullopt;
        end -= pad;
    }
    rtp.payload = packet + begin;
    rtp.payload_size = end - begin;
    return rtp;
}
