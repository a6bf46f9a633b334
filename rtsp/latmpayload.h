#pragma once

#include "rtsp/audiopayload.h"

#include <map>
#include <string>

// AAC in LATM (RFC 3016's MP4A-LATM, as RFC 6416 keeps it) with its
// configuration out of band ("cpresent=0", the StreamMuxConfig in the
// "config" parameter): packets up to the one with the marker bit make one
// AudioMuxElement, whose sub-frames are each a length (bytes of 255 and a
// last one below) and an access unit. One program of one layer, as cameras
// send; anything else is not usable.
class LatmPayload : public AudioPayload
{
public:
    static constexpr int AAC_FRAME_SAMPLES = 1024;
    static constexpr std::size_t ELEMENT_MAX = 64 * 1024;

    explicit LatmPayload(const std::map<std::string, std::string>& parameters);

    void take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp, bool marker,
              std::deque<AudioFrame>& out) override;
    void lost() override;
    std::vector<std::uint8_t> decoder_config() const override { return _config; }
    bool usable() const override { return !_config.empty(); }

private:
    // The AudioSpecificConfig inside a StreamMuxConfig; empty for one this
    // reader does not take.
    static std::vector<std::uint8_t> audio_specific_config(const std::vector<std::uint8_t>& mux);

    std::vector<std::uint8_t> _config;
    std::vector<std::uint8_t> _element;
    std::uint32_t _timestamp = 0;
};
