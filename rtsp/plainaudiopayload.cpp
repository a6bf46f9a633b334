/*
 * Copies each non-empty payload into one frame with the packet's time stamp, keeping nothing
 * between packets.
 */
#include "rtsp/plainaudiopayload.h"

void PlainAudioPayload::take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp,
                             bool, std::deque<AudioFrame>& out)
{
    if (size == 0)
        return;
    AudioFrame frame;
    frame.data.assign(payload, payload + size);
    frame.timestamp = timestamp;
    out.push_back(std::move(frame));
}
