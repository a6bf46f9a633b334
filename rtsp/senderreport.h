#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// What an RTCP sender report (RFC 3550, 6.4.1) says: at the sender's wall
// clock `ntp` (NTP format: seconds since 1900 in the upper 32 bits, their
// fraction in the lower), its RTP clock read `rtp`. The tracks of one camera
// share the wall clock, which ties their RTP clocks together.
struct SenderReport {
    std::uint32_t ssrc = 0;
    std::uint64_t ntp = 0;
    std::uint32_t rtp = 0;

    // The first sender report in an RTCP compound packet; nullopt where
    // there is none or the packet is malformed.
    static std::optional<SenderReport> find(const std::uint8_t* packet, std::size_t size);
    // The wall clock in seconds.
    double ntp_seconds() const
    {
        return double(ntp >> 32) + double(ntp & 0xffffffffu) / 4294967296.0;
    }
};
