#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// A camera's sound track as its decoder needs it: the encoding as RTP names
// it ("PCMA", "MPEG4-GENERIC", "opus", "G726-32"), its clock, channels and
// the configuration the description gave (AAC's AudioSpecificConfig).
struct SoundTrackFormat {
    std::string codec_name;
    int clock_rate = 0;
    int channels = 1;
    std::vector<std::uint8_t> config;
};

// The codec (an AVCodecID) of a track RTP names so, and the rate its samples
// come at (a G.722 track's clock says half of it); codec 0 for one not read.
struct SoundCodec {
    int codec_id = 0;
    int sample_rate = 0;
};
SoundCodec sound_codec_of(const SoundTrackFormat& track);

// Decodes one camera's sound frames with libavcodec and converts them with
// libswresample to what the program hands the sound server (SOUND_RATE,
// stereo, float). G.711 (PCMU, PCMA), L16, G.726, G.722, AAC (mpeg4-generic
// and LATM), Opus, GSM and G.729 are read; a frame after a loss starts the
// decoder afresh.
class SoundDecoder
{
public:
    // A decoder for the track; null when its codec has no decoder here.
    static std::unique_ptr<SoundDecoder> for_track(const SoundTrackFormat& track);
    // A decoder for a stream libavformat read.
    static std::unique_ptr<SoundDecoder> for_parameters(const AVCodecParameters& parameters);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // Decodes one frame and appends its samples (interleaved, at the
    // output's rate) to `out`; false when it gave none (damaged, or a codec
    // that needs more first).
    bool decode(const std::uint8_t* data, std::size_t size, bool after_loss,
                std::vector<float>& out);
    // The rate the codec's samples come at (a G.722 track's clock says 8000
    // for 16000 samples a second).
    int sample_rate() const;

private:
    explicit SoundDecoder(AVCodecContext* context);
    bool convert(std::vector<float>& out);

    AVCodecContext* _context = nullptr;
    AVFrame* _decoded = nullptr;
    AVPacket* _packet = nullptr;
    SwrContext* _resampler = nullptr;
    // What the resampler was made for.
    int _from_format = -1;
    int _from_rate = 0;
    int _from_channels = 0;
};
