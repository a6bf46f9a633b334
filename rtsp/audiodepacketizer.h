#pragma once

#include "rtsp/audiopayload.h"
#include "rtsp/sessiondescription.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

// Turns the RTP packets of a camera's sound back into its codec's frames,
// each with the RTP time of its first sample, by the track's payload format
// (AAC in RFC 3640 or LATM form, the others a frame a packet). A packet lost
// marks the next frame, so that the decoder starts afresh and the gap is
// silence. At most PENDING_MAX frames wait to be taken: a flood costs
// bounded memory, the oldest frames go first.
class AudioDepacketizer
{
public:
    static constexpr std::size_t PENDING_MAX = 64;

    explicit AudioDepacketizer(const AudioTrack& track);
    ~AudioDepacketizer();
    AudioDepacketizer(const AudioDepacketizer&) = delete;
    AudioDepacketizer& operator=(const AudioDepacketizer&) = delete;

    // Whether the track's format is one this reads, with parameters that
    // make sense.
    bool usable() const;
    // Takes one RTP packet (header included); false when it is not one of
    // this track's (too short, another version or payload type).
    bool push(const std::uint8_t* packet, std::size_t size);
    bool pop(AudioFrame& frame);
    bool ready() const { return !_frames.empty(); }
    // What the decoder needs besides the frames (AAC's AudioSpecificConfig).
    std::vector<std::uint8_t> decoder_config() const;

private:
    std::unique_ptr<AudioPayload> _payload;
    int _payload_type = -1;
    bool _have_sequence = false;
    std::uint16_t _next_sequence = 0;
    bool _loss = false; // the next frame out comes after a loss
    std::deque<AudioFrame> _frames;
};
