/*
 * push() checks a packet's type and order, then lets the codec's AudioPayload cut it into frames,
 * which queue in `_frames` until pop() takes them. Sequence numbers and loss are handled here, so
 * a payload format only learns of a gap through lost(), called before the next take().
 */
#include "rtsp/audiodepacketizer.h"

#include "rtsp/latmpayload.h"
#include "rtsp/mpeg4genericpayload.h"
#include "rtsp/plainaudiopayload.h"
#include "rtsp/rtppacket.h"

#include <algorithm>
#include <cctype>

namespace
{

// Codec names are compared in lower case. A name not listed gets the plain format, so no track is
// left without a payload object.
std::unique_ptr<AudioPayload> payload_for(const AudioTrack& track)
{
    std::string name = track.codec_name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto parameters = format_parameters(track.fmtp);
    if (name == "mpeg4-generic")
        return std::make_unique<Mpeg4GenericPayload>(parameters);
    if (name == "mp4a-latm")
        return std::make_unique<LatmPayload>(parameters);
    return std::make_unique<PlainAudioPayload>();
}

} // namespace

AudioDepacketizer::AudioDepacketizer(const AudioTrack& track)
    : _payload(payload_for(track)), _payload_type(track.payload_type)
{
}

AudioDepacketizer::~AudioDepacketizer() = default;

bool AudioDepacketizer::usable() const
{
    return _payload->usable();
}

std::vector<std::uint8_t> AudioDepacketizer::decoder_config() const
{
    return _payload->decoder_config();
}

bool AudioDepacketizer::push(const std::uint8_t* packet, std::size_t size)
{
    const std::optional<RtpPacket> rtp = RtpPacket::parse(packet, size);
    // A negative payload type in the track accepts any type.
    if (!rtp || (_payload_type >= 0 && rtp->payload_type != _payload_type))
        return false;
    if (_have_sequence && rtp->sequence != _next_sequence) {
        // Late or repeated packets (behind the expected one) are dropped;
        // a gap ahead is a loss.
        if (std::int16_t(rtp->sequence - _next_sequence) < 0)
            return true;
        // The signed 16-bit difference survives wrap-around: expecting 65534, a 1 is 3 ahead and a
        // loss, while expecting 10, an 8 is 2 behind and dropped.
        _payload->lost();
        _loss = true;
    }
    _have_sequence = true;
    _next_sequence = std::uint16_t(rtp->sequence + 1);
    const std::size_t before = _frames.size();
    _payload->take(rtp->payload, rtp->payload_size, rtp->timestamp, rtp->marker, _frames);
    // One packet may yield no frame, so `_loss` stays set until a frame comes out, and the first
    // new one carries the mark.
    if (_loss && _frames.size() > before) {
        _frames[before].after_loss = true;
        _loss = false;
    }
    while (_frames.size() > PENDING_MAX)
        _frames.pop_front();
    return true;
}

bool AudioDepacketizer::pop(AudioFrame& frame)
{
    if (_frames.empty())
        return false;
    frame = std::move(_frames.front());
    _frames.pop_front();
    return true;
}
