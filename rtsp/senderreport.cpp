#include "rtsp/senderreport.h"

namespace
{

constexpr int SENDER_REPORT = 200;

std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

} // namespace

std::optional<SenderReport> SenderReport::find(const std::uint8_t* packet, std::size_t size)
{
    // A compound packet: packets one after another, each with a version of
    // 2 and its length in 32-bit words less one.
    std::size_t at = 0;
    while (at + 4 <= size) {
        const std::uint8_t* header = packet + at;
        if ((header[0] >> 6) != 2)
            return std::nullopt;
        const std::size_t length = (std::size_t(header[2]) << 8 | header[3]) * 4 + 4;
        if (at + length > size)
            return std::nullopt;
        if (header[1] == SENDER_REPORT && length >= 28) {
            SenderReport report;
            report.ssrc = be32(header + 4);
            report.ntp = std::uint64_t(be32(header + 8)) << 32 | be32(header + 12);
            report.rtp = be32(header + 16);
            return report;
        }
        at += length;
    }
    return std::nullopt;
}
