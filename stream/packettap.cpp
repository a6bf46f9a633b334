#include "stream/packettap.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>

namespace
{

// The parameter sets among an Annex-B picture's NAL units: H.264's SPS and
// PPS, H.265's VPS, SPS and PPS, each after a start code.
std::vector<std::uint8_t> parameter_sets_of(int codec_id, const std::vector<std::uint8_t>& picture)
{
    std::vector<std::uint8_t> sets;
    const std::size_t size = picture.size();
    std::size_t at = 0;
    auto next_start = [&](std::size_t from) {
        for (std::size_t i = from; i + 3 <= size; ++i)
            if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1)
                return i;
        return size;
    };
    at = next_start(0);
    while (at < size) {
        const std::size_t begin = at + 3;
        std::size_t end = next_start(begin);
        const std::size_t next = end;
        // A four-byte start code's leading zero belongs to it, not to the unit.
        while (end > begin && picture[end - 1] == 0)
            --end;
        if (begin < end) {
            const int type =
                codec_id == AV_CODEC_ID_H264 ? picture[begin] & 0x1f : (picture[begin] >> 1) & 0x3f;
            const bool parameter_set = codec_id == AV_CODEC_ID_H264 ? (type == 7 || type == 8)
                                                                    : (type >= 32 && type <= 34);
            if (parameter_set) {
                static constexpr std::uint8_t start_code[] = {0, 0, 0, 1};
                sets.insert(sets.end(), std::begin(start_code), std::end(start_code));
                sets.insert(sets.end(), picture.begin() + std::ptrdiff_t(begin),
                            picture.begin() + std::ptrdiff_t(end));
            }
        }
        at = next;
    }
    return sets;
}

} // namespace

PacketTap::PacketTap() = default;

PacketTap::~PacketTap()
{
    av_parser_close(_parser);
    avcodec_free_context(&_parser_context);
}

void PacketTap::begin(int codec_id, int width, int height, std::vector<std::uint8_t> extradata,
                      const AudioTrack& sound)
{
    std::lock_guard<std::mutex> guard(_lock);
    auto format = std::make_shared<TappedFormat>();
    format->codec_id = codec_id;
    format->sound = sound;
    format->width = width;
    format->height = height;
    format->extradata = std::move(extradata);
    format->run = _format->run + 1;
    format->clock = _clock;
    _format = std::move(format);
    _open = true;
    _held.clear();
    _held_bytes = 0;
    _clock->clear();
    av_parser_close(_parser);
    _parser = nullptr;
    avcodec_free_context(&_parser_context);
}

void PacketTap::end()
{
    std::lock_guard<std::mutex> guard(_lock);
    _open = false;
    _held.clear();
    _held_bytes = 0;
}

bool PacketTap::open() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _open;
}

std::chrono::milliseconds PacketTap::kept_span() const
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_held.empty())
        return std::chrono::milliseconds(-1);
    return std::chrono::milliseconds((_held.back().stream_us - _held.front().stream_us) / 1000);
}

void PacketTap::learn_from(const std::vector<std::uint8_t>& key_picture)
{
    // A key picture in Annex B carries the parameter sets of what follows:
    // the stream's own, or new ones where the camera changed its size.
    const int codec_id = _format->codec_id;
    const bool annex_b = (codec_id == AV_CODEC_ID_H264 || codec_id == AV_CODEC_ID_HEVC) &&
                         key_picture.size() > 4 && key_picture[0] == 0 && key_picture[1] == 0 &&
                         (key_picture[2] == 1 || (key_picture[2] == 0 && key_picture[3] == 1));
    if (!annex_b && _format->width > 0 && _format->height > 0)
        return;
    auto learned = std::make_shared<TappedFormat>(*_format);
    if (annex_b) {
        std::vector<std::uint8_t> sets = parameter_sets_of(codec_id, key_picture);
        if (!sets.empty())
            learned->extradata = std::move(sets);
    }
    // The codec's parser reads the size from the parameter sets.
    if (!_parser) {
        _parser = av_parser_init(codec_id);
        const AVCodec* codec = avcodec_find_decoder(AVCodecID(codec_id));
        _parser_context = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (_parser)
            // Each packet is a whole picture: read at once, not held for the next.
            _parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }
    if (_parser && _parser_context) {
        // The announced parameter sets first: a key picture may come without.
        std::vector<std::uint8_t> padded;
        if (annex_b)
            padded = learned->extradata;
        padded.insert(padded.end(), key_picture.begin(), key_picture.end());
        const int size = int(padded.size());
        padded.resize(padded.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        std::uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(_parser, _parser_context, &out, &out_size, padded.data(), size,
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (_parser->width > 0 && _parser->height > 0) {
            learned->width = _parser->width;
            learned->height = _parser->height;
        }
    }
    if (learned->width != _format->width || learned->height != _format->height ||
        learned->extradata != _format->extradata)
        _format = std::move(learned);
}

void PacketTap::take(const std::uint8_t* data, std::size_t size, long long stream_us, bool key)
{
    if (size == 0)
        return;
    TappedPacket packet;
    packet.data = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    packet.stream_us = stream_us;
    packet.key = key;
    _clock->arrived(double(stream_us) / 1e6, TrackClock::Clock::now());
    // Under the lock throughout, listeners told too: a listener that joins
    // meanwhile gets the kept packets first, then this one, in order.
    std::lock_guard<std::mutex> guard(_lock);
    if (!_open)
        return;
    if (key) {
        learn_from(*packet.data);
        _held.clear();
        _held_bytes = 0;
    }
    // A picture that needs one not kept (the first ones of a stream, or
    // after too long a group) is not kept either.
    if (!_held.empty() || key) {
        _held.push_back(packet);
        _held_bytes += size;
        if (_held_bytes > HELD_MAX_BYTES) {
            _held.clear();
            _held_bytes = 0;
        }
    }
    for (auto it = _listeners.begin(); it != _listeners.end();) {
        if (const auto listener = it->lock()) {
            listener->take(_format, packet);
            ++it;
        } else {
            it = _listeners.erase(it);
        }
    }
}

void PacketTap::listen(const std::shared_ptr<Listener>& listener)
{
    std::lock_guard<std::mutex> guard(_lock);
    _listeners.push_back(listener);
    // What came since the last key picture, before anything newer.
    for (const TappedPacket& packet : _held)
        listener->take(_format, packet);
}

void PacketTap::unlisten(const Listener* listener)
{
    std::lock_guard<std::mutex> guard(_lock);
    _listeners.erase(std::remove_if(_listeners.begin(), _listeners.end(),
                                    [listener](const std::weak_ptr<Listener>& weak) {
                                        const auto held = weak.lock();
                                        return !held || held.get() == listener;
                                    }),
                     _listeners.end());
}
