#include "rtsp/rtpdepacketizer.h"

#include "rtsp/h264nalformat.h"
#include "rtsp/h265nalformat.h"
#include "rtsp/rtppacket.h"

#include <optional>

namespace
{

// Larger than any picture a camera sends; a stream that never ends its
// pictures is cut here rather than growing without bound.
constexpr std::size_t ACCESS_UNIT_MAX = 16 * 1024 * 1024;
constexpr std::uint8_t START_CODE[] = {0, 0, 0, 1};
// Parameter sets and SEI waiting for their picture: a few kilobytes at most.
constexpr std::size_t CARRIED_MAX = 64 * 1024;

std::uint16_t be16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}

using Slice = NalFormat::Slice;

// The kind of the first slice of an Annex-B access unit. Every NAL unit
// follows a start code 00 00 01 (or 00 00 00 01). The slices of one picture
// share its kind, so the first slice decides: only the parameter sets before
// it are walked, not the picture's data.
Slice first_slice(const NalFormat& format, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (const Slice slice = format.slice_of(format.type_of(data + i + 3)); slice != Slice::None)
            return slice;
        i += 2;
    }
    return Slice::None;
}

const NalFormat& format_of(RtpDepacketizer::Codec codec)
{
    static const H264NalFormat h264;
    static const H265NalFormat h265;
    if (codec == RtpDepacketizer::Codec::H264)
        return h264;
    return h265;
}

} // namespace

RtpDepacketizer::RtpDepacketizer(Codec codec) : _format(format_of(codec)) {}

bool RtpDepacketizer::push(const std::uint8_t* packet, std::size_t size)
{
    const std::optional<RtpPacket> rtp = RtpPacket::parse(packet, size);
    if (!rtp || (_payload_type >= 0 && rtp->payload_type != _payload_type))
        return false;
    const std::uint16_t sequence = rtp->sequence;
    const std::uint32_t timestamp = rtp->timestamp;
    const bool marker = rtp->marker;

    if (_started && timestamp != _current.timestamp)
        finish(); // the marker of the last picture was lost or never sent
    if (_have_sequence && sequence != _next_sequence) {
        drop_fragment();
        _current.damaged = true;
    }
    _have_sequence = true;
    _next_sequence = std::uint16_t(sequence + 1);
    if (!_started) {
        _current.data = std::move(_carried);
        _carried.clear();
        _current.timestamp = timestamp;
        _started = true;
    }
    add_payload(rtp->payload, rtp->payload_size);
    if (_current.data.size() > ACCESS_UNIT_MAX) {
        _current.data.clear();
        _current.damaged = true;
        _in_fragment = false;
    }
    if (marker)
        finish();
    return true;
}

bool RtpDepacketizer::pop(AccessUnit& unit)
{
    if (_finished.empty())
        return false;
    unit = std::move(_finished.front());
    _finished.pop_front();
    return true;
}

void RtpDepacketizer::add_payload(const std::uint8_t* payload, std::size_t size)
{
    const std::size_t header = _format.header_size();
    if (size < header) {
        _current.damaged = true;
        return;
    }
    const int type = _format.type_of(payload);
    const bool aggregate = _format.aggregates(type);
    const bool fragment = _format.fragments(type);

    if (!fragment && _in_fragment)
        drop_fragment(); // a fragmented unit whose end never came

    if (aggregate) {
        // Units one after another, each after its 16-bit size.
        std::size_t at = header;
        while (at + 2 <= size) {
            const std::size_t length = be16(payload + at);
            at += 2;
            if (length == 0 || at + length > size) {
                _current.damaged = true;
                return;
            }
            add_nal(payload + at, length);
            at += length;
        }
        return;
    }
    if (!fragment) {
        add_nal(payload, size);
        return;
    }

    // A fragment: a header of its own, then a piece of one NAL unit whose
    // header is rebuilt from the two.
    if (size < header + 1) {
        _current.damaged = true;
        return;
    }
    const std::uint8_t fu = payload[header];
    const bool first = fu & 0x80;
    const bool last = fu & 0x40;
    const std::uint8_t* piece = payload + header + 1;
    const std::size_t piece_size = size - header - 1;
    if (first) {
        if (_in_fragment)
            drop_fragment();
        auto& out = _current.data;
        out.insert(out.end(), std::begin(START_CODE), std::end(START_CODE));
        _format.rebuild_header(payload, fu, out);
        _fragment_start = out.size() - header - sizeof START_CODE;
        _in_fragment = true;
    } else if (!_in_fragment) {
        _current.damaged = true; // its beginning was lost
        return;
    }
    _current.data.insert(_current.data.end(), piece, piece + piece_size);
    if (last)
        _in_fragment = false;
}

void RtpDepacketizer::add_nal(const std::uint8_t* nal, std::size_t size)
{
    auto& out = _current.data;
    out.insert(out.end(), std::begin(START_CODE), std::end(START_CODE));
    out.insert(out.end(), nal, nal + size);
}

void RtpDepacketizer::drop_fragment()
{
    if (!_in_fragment)
        return;
    _current.data.resize(_fragment_start);
    _current.damaged = true;
    _in_fragment = false;
}

bool RtpDepacketizer::holds_key_picture(Codec codec, const std::uint8_t* data, std::size_t size)
{
    return first_slice(format_of(codec), data, size) == Slice::Key;
}

void RtpDepacketizer::finish()
{
    drop_fragment();
    const Slice slice = first_slice(_format, _current.data.data(), _current.data.size());
    if (slice == Slice::None) {
        // No picture in it: what it holds belongs to the next one.
        if (_current.data.size() <= CARRIED_MAX)
            _carried = std::move(_current.data);
    } else {
        _current.key = slice == Slice::Key;
        if (_finished.size() >= PENDING_MAX) {
            _finished.clear();
            _awaiting_key = true;
        }
        if (_current.key)
            _awaiting_key = false;
        if (!_awaiting_key)
            _finished.push_back(std::move(_current));
    }
    _current = AccessUnit{};
    _started = false;
}
