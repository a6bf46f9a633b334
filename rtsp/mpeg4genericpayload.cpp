/*
 * Cuts RTP payloads into AAC access units. The constructor turns the format parameters into bit
 * widths, and take() reads a packet's unit headers with those widths before slicing the bytes
 * behind them into frames. A unit larger than its packet stays in _piece, with its full size in
 * _piece_size, until later calls complete it; lost() clears both, and a _piece_size of 0 means
 * that no unit is open.
 */
#include "rtsp/mpeg4genericpayload.h"

#include "rtsp/bitreader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace
{

// Text without leading digits reads as 0, not as `otherwise`, which stands only for a missing or
// empty value. The clamp keeps results within 0 to 1048576, so "-5" gives 0 and the cast to int
// loses nothing.
int number(const std::map<std::string, std::string>& parameters, const char* name, int otherwise)
{
    const auto found = parameters.find(name);
    if (found == parameters.end() || found->second.empty())
        return otherwise;
    return int(std::clamp(std::strtol(found->second.c_str(), nullptr, 10), 0L, 1L << 20));
}

} // namespace

std::vector<std::uint8_t> hex_bytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    if (text.size() % 2)
        return bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Both characters are checked first because strtoul would also accept a sign or a space,
        // as in "+1". One bad pair empties the whole result.
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return {};
        bytes.push_back(std::uint8_t(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

Mpeg4GenericPayload::Mpeg4GenericPayload(const std::map<std::string, std::string>& parameters)
{
    // The modes name the field widths that their parameters then repeat.
    const auto mode = parameters.find("mode");
    std::string name = mode == parameters.end() ? std::string() : mode->second;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const bool hbr = name == "aac-hbr";
    const bool lbr = name == "aac-lbr";
    // A parameter that is present overrides the mode's width. With aac-hbr alone a header is 13 +
    // 3 = 16 bits, with aac-lbr 6 + 2 = 8.
    _size_length = number(parameters, "sizelength", hbr ? 13 : lbr ? 6 : 0);
    _index_length = number(parameters, "indexlength", hbr ? 3 : lbr ? 2 : 0);
    _index_delta_length = number(parameters, "indexdeltalength", hbr ? 3 : lbr ? 2 : 0);
    _cts_delta_length = number(parameters, "ctsdeltalength", 0);
    _dts_delta_length = number(parameters, "dtsdeltalength", 0);
    _random_access = number(parameters, "randomaccessindication", 0) != 0;
    _stream_state_length = number(parameters, "streamstateindication", 0);
    _auxiliary_size_length = number(parameters, "auxiliarydatasizelength", 0);
    _frame_samples = std::max(1, number(parameters, "constantduration", AAC_FRAME_SAMPLES));
    const auto config = parameters.find("config");
    if (config != parameters.end())
        _config = hex_bytes(config->second);
}

bool Mpeg4GenericPayload::usable() const
{
    // Without an AU size there is no telling where one unit ends; fields
    // wider than 32 bits are no format's.
    const int widths[] = {_size_length,          _index_length,     _index_delta_length,
                          _cts_delta_length,     _dts_delta_length, _stream_state_length,
                          _auxiliary_size_length};
    return _size_length > 0 && !_config.empty() &&
           std::all_of(std::begin(widths), std::end(widths), [](int w) { return w <= 32; });
}

void Mpeg4GenericPayload::lost()
{
    _piece = AudioFrame{};
    _piece_size = 0;
}

void Mpeg4GenericPayload::take(const std::uint8_t* payload, std::size_t size,
                               std::uint32_t timestamp, bool marker, std::deque<AudioFrame>& out)
{
    if (!usable() || size < 2)
        return;
    // The AU header section: its length in bits, then one header per unit.
    const std::size_t header_bits = std::size_t(payload[0]) << 8 | payload[1];
    // Rounded up to whole bytes, as the units start on a byte boundary: 20 bits take 3 bytes.
    const std::size_t header_bytes = (header_bits + 7) / 8;
    if (2 + header_bytes > size) {
        lost();
        return;
    }
    BitReader headers(payload + 2, header_bytes);
    std::vector<std::size_t> sizes;
    // usable() guarantees a size field of at least one bit, so each pass moves forward. A section
    // of 32 bits under aac-hbr yields two sizes.
    while (headers.position() < header_bits && !headers.overrun) {
        const std::size_t unit = headers.read(_size_length);
        headers.read(sizes.empty() ? _index_length : _index_delta_length);
        // The first header has no CTS flag, while the DTS flag is read in each.
        if (_cts_delta_length && !sizes.empty() && headers.read(1))
            headers.read(_cts_delta_length);
        if (_dts_delta_length && headers.read(1))
            headers.read(_dts_delta_length);
        if (_random_access)
            headers.read(1);
        headers.read(_stream_state_length);
        // A header cut off by the section's end is not counted; the sizes before it stay.
        if (headers.overrun || headers.position() > header_bits)
            break;
        sizes.push_back(unit);
    }
    std::size_t at = 2 + header_bytes;
    if (_auxiliary_size_length > 0) {
        // The auxiliary section follows the headers, its own size first.
        if (at >= size) {
            lost();
            return;
        }
        BitReader auxiliary(payload + at, size - at);
        const std::size_t bits = auxiliary.read(_auxiliary_size_length);
        // Size field and data are rounded up together: a width of 8 and 12 bits of data skip (8 +
        // 12 + 7) / 8 = 3 bytes.
        at += (std::size_t(_auxiliary_size_length) + bits + 7) / 8;
    }

    // A piece of a unit begun in an earlier packet: one header, the whole
    // unit's size, the same time stamp.
    if (_piece_size > 0) {
        // On a mismatch the open unit is dropped and control falls through, so this packet is
        // still read as a fresh one.
        if (sizes.size() != 1 || sizes[0] != _piece_size || timestamp != _piece.timestamp) {
            lost();
        } else {
            const std::size_t wanted = _piece_size - _piece.data.size();
            const std::size_t here = std::min(wanted, at < size ? size - at : 0);
            _piece.data.insert(_piece.data.end(), payload + at, payload + at + here);
            if (_piece.data.size() == _piece_size) {
                out.push_back(std::move(_piece));
                lost();
            } else if (marker) {
                lost(); // its last piece never came
            }
            return;
        }
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t unit = sizes[i];
        if (unit == 0 || unit > ACCESS_UNIT_MAX || at >= size)
            return;
        AudioFrame frame;
        // The third unit at 1024 samples is stamped 2048 later; the unsigned sum wraps as RTP time
        // does.
        frame.timestamp = timestamp + std::uint32_t(i) * std::uint32_t(_frame_samples);
        if (at + unit > size) {
            // Larger than what is left: the first piece of a fragmented unit,
            // which only a packet of one header may carry.
            if (sizes.size() == 1 && !marker) {
                frame.data.assign(payload + at, payload + size);
                _piece = std::move(frame);
                _piece_size = unit;
            }
            return;
        }
        frame.data.assign(payload + at, payload + at + unit);
        out.push_back(std::move(frame));
        at += unit;
    }
}
