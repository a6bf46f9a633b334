#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// One frame of a camera's sound as its codec made it: a G.711 packet's
// samples, one AAC access unit, one Opus packet. `timestamp` is the RTP
// time of its first sample, on the track's clock.
struct AudioFrame {
    std::vector<std::uint8_t> data;
    std::uint32_t timestamp = 0;
    // Sound was lost just before it (a packet missing): the decoder starts
    // afresh, and the gap is silence.
    bool after_loss = false;
};

// What the RTP payload format of one audio codec says about its frames: how
// a packet's payload holds them (one, several, a piece of one). The
// depacketizer does the rest alike for every codec.
class AudioPayload
{
public:
    virtual ~AudioPayload() = default;
    // Takes a packet's payload; whole frames go to `out`.
    virtual void take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp,
                      bool marker, std::deque<AudioFrame>& out) = 0;
    // A packet was lost before the next one: a frame in pieces is dropped.
    virtual void lost() {}
    // The decoder's configuration the format announces (AAC's
    // AudioSpecificConfig); empty where it has none.
    virtual std::vector<std::uint8_t> decoder_config() const { return {}; }
    // Whether the format's parameters make sense; a track whose do not is
    // not played.
    virtual bool usable() const { return true; }
};
