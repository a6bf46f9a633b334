#pragma once

#include "rtsp/audiopayload.h"

// Formats whose every packet is one frame of the codec's stream, or a run of
// its samples: G.711 (PCMU, PCMA), L16, G.726, G.722, Opus (RFC 3551, RFC
// 7587) and the like.
class PlainAudioPayload : public AudioPayload
{
public:
    void take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp, bool marker,
              std::deque<AudioFrame>& out) override;
};
