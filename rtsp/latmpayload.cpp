#include "rtsp/latmpayload.h"

#include "rtsp/bitreader.h"
#include "rtsp/mpeg4genericpayload.h"

LatmPayload::LatmPayload(const std::map<std::string, std::string>& parameters)
{
    const auto present = parameters.find("cpresent");
    if (present != parameters.end() && present->second != "0")
        return; // the configuration in band: not read here
    const auto config = parameters.find("config");
    if (config != parameters.end())
        _config = audio_specific_config(hex_bytes(config->second));
}

std::vector<std::uint8_t> LatmPayload::audio_specific_config(const std::vector<std::uint8_t>& mux)
{
    // audioMuxVersion, allStreamsSameTimeFraming, numSubFrames, numProgram,
    // numLayer (both counted from zero), then the AudioSpecificConfig and
    // what follows it, which the decoder's reading of it leaves alone.
    BitReader reader(mux.data(), mux.size());
    const std::uint32_t version = reader.read(1);
    const std::uint32_t same_framing = reader.read(1);
    reader.read(6);
    const std::uint32_t programs = reader.read(4);
    const std::uint32_t layers = reader.read(3);
    if (reader.overrun || version != 0 || same_framing != 1 || programs != 0 || layers != 0)
        return {};
    std::vector<std::uint8_t> config;
    while (reader.left() > 0)
        config.push_back(std::uint8_t(reader.read(8)));
    if (config.size() < 2)
        return {};
    return config;
}

void LatmPayload::lost()
{
    _element.clear();
}

void LatmPayload::take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp,
                       bool marker, std::deque<AudioFrame>& out)
{
    if (!usable())
        return;
    if (_element.empty())
        _timestamp = timestamp;
    else if (timestamp != _timestamp)
        lost(); // a new element, the last one's end never came
    if (_element.size() + size > ELEMENT_MAX) {
        lost();
        return;
    }
    _element.insert(_element.end(), payload, payload + size);
    if (!marker)
        return;
    // An element whose beginning was lost reads as lengths that run past its
    // end, and gives what it can.
    std::size_t at = 0;
    for (std::uint32_t frame_number = 0; at < _element.size(); ++frame_number) {
        std::size_t length = 0;
        while (at < _element.size()) {
            const std::uint8_t byte = _element[at++];
            length += byte;
            if (byte != 0xff)
                break;
        }
        if (length == 0 || at + length > _element.size())
            break;
        AudioFrame frame;
        frame.timestamp = _timestamp + frame_number * AAC_FRAME_SAMPLES;
        frame.data.assign(_element.begin() + std::ptrdiff_t(at),
                          _element.begin() + std::ptrdiff_t(at + length));
        out.push_back(std::move(frame));
        at += length;
    }
    _element.clear();
}
