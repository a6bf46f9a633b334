#pragma once

#include "rtsp/nalformat.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Turns the RTP packets of an H.264 or H.265 stream back into access units
// (whole pictures, as Annex-B byte streams), each handed out the moment its
// last packet arrives: the packet that carries the marker bit. A server that
// never sets the bit still works, one picture later: a packet of a new time
// stamp closes the picture before it. Parameter sets and SEI that come
// apart from a picture (with the marker bit, or with the last picture's time
// stamp) go with the next picture. At most PENDING_MAX pictures wait to be
// taken: when more come, the waiting ones are dropped and the stream starts
// again at its next key picture, so a flood costs bounded memory.
class RtpDepacketizer
{
public:
    enum class Codec { H264, H265 };
    static constexpr std::size_t PENDING_MAX = 8;

    struct AccessUnit {
        std::vector<std::uint8_t> data; // NAL units, each after a 4-byte start code
        std::uint32_t timestamp = 0;    // RTP time stamp (90 kHz)
        bool damaged = false;           // a packet of it was lost or malformed
        bool key = false;               // decodable on its own (IDR, IRAP)
    };

    // Whether an Annex-B access unit holds a picture that needs no earlier
    // one: an H.264 IDR slice, an H.265 IRAP picture (BLA, IDR, CRA).
    static bool holds_key_picture(Codec codec, const std::uint8_t* data, std::size_t size);

    explicit RtpDepacketizer(Codec codec);

    // Takes one RTP packet (header included). False when it is not one that
    // this stream can use (too short, another version, another payload
    // type); the packet is then ignored.
    bool push(const std::uint8_t* packet, std::size_t size);
    // The oldest finished access unit, if any.
    bool pop(AccessUnit& unit);
    // Whether a finished access unit waits to be taken.
    bool ready() const { return !_finished.empty(); }
    // Only packets of this payload type are taken; -1 takes any.
    void set_payload_type(int type) { _payload_type = type; }

private:
    void add_payload(const std::uint8_t* payload, std::size_t size);
    void add_nal(const std::uint8_t* nal, std::size_t size);
    void finish();
    void drop_fragment();

    // The codec's own share: its NAL unit headers and payload structures.
    const NalFormat& _format;
    int _payload_type = -1;
    AccessUnit _current;
    bool _started = false;           // _current holds at least one packet
    bool _in_fragment = false;       // a fragmented NAL unit is open at its end
    std::size_t _fragment_start = 0; // where that unit begins in _current.data
    bool _have_sequence = false;
    std::uint16_t _next_sequence = 0;
    std::vector<std::uint8_t> _carried; // units without a picture, for the next one
    bool _awaiting_key = false;         // pictures were dropped: start again at a key one
    std::deque<AccessUnit> _finished;
};
