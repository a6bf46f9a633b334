#pragma once

#include "rtsp/audiopayload.h"

#include <map>
#include <string>

// AAC in RFC 3640's "mpeg4-generic" form (the AAC-hbr and AAC-lbr modes
// cameras send): a packet holds a section of AU headers (each the size and
// index of one access unit, field widths from the format parameters) and
// then the access units; one that does not fit comes in pieces over packets
// of one time stamp. The AudioSpecificConfig is the "config" parameter.
class Mpeg4GenericPayload : public AudioPayload
{
public:
    // Samples in an access unit where the parameters do not say.
    static constexpr int AAC_FRAME_SAMPLES = 1024;
    // Larger than any AAC access unit (6144 bits a channel, 8 channels).
    static constexpr std::size_t ACCESS_UNIT_MAX = 8 * 1024;

    explicit Mpeg4GenericPayload(const std::map<std::string, std::string>& parameters);

    void take(const std::uint8_t* payload, std::size_t size, std::uint32_t timestamp, bool marker,
              std::deque<AudioFrame>& out) override;
    void lost() override;
    std::vector<std::uint8_t> decoder_config() const override { return _config; }
    bool usable() const override;

private:
    int _size_length = 0;
    int _index_length = 0;
    int _index_delta_length = 0;
    int _cts_delta_length = 0;
    int _dts_delta_length = 0;
    bool _random_access = false;
    int _stream_state_length = 0;
    int _auxiliary_size_length = 0;
    int _frame_samples = AAC_FRAME_SAMPLES;
    std::vector<std::uint8_t> _config;
    // An access unit arriving in pieces: its size, and what came of it.
    AudioFrame _piece;
    std::size_t _piece_size = 0;
};

// Bytes written in hexadecimal ("1210"); empty for text that is not.
std::vector<std::uint8_t> hex_bytes(const std::string& text);
