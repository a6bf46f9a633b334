#pragma once

#include <cstddef>
#include <cstdint>

// A packet interleaved in an RTSP connection (RFC 2326, 10.12): '$', its
// channel, its length in 16 bits, then the RTP or RTCP packet (version 2).
struct InterleavedFrame {
    enum class Found {
        Frame,      // a whole frame: `channel`, `packet` and `length` are set
        Incomplete, // the start of one; the rest has not come yet
        NotFrame,   // a '$' among stray bytes, or another session's channel
    };
    // Reads the frame that `at` (a '$', `left` bytes on) begins. Channels
    // other than the session's (where known: not -1) are not its frames.
    static Found read(const char* at, std::size_t left, int rtp_channel, int rtcp_channel,
                      InterleavedFrame& frame);

    int channel = -1;
    const std::uint8_t* packet = nullptr;
    std::size_t length = 0;
    // The bytes it takes in the connection, its header included.
    std::size_t size() const { return 4 + length; }
};
