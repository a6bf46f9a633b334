#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// One RTP packet (RFC 3550) as it came: its header's fields and where its
// payload lies, padding, contributing sources and header extension taken
// off. Points into the caller's bytes.
struct RtpPacket {
    const std::uint8_t* payload = nullptr;
    std::size_t payload_size = 0;
    bool marker = false;
    int payload_type = 0;
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;

    // nullopt for what is no RTP packet: too short, another version,
    // lengths that do not fit.
    static std::optional<RtpPacket> parse(const std::uint8_t* packet, std::size_t size);
};
