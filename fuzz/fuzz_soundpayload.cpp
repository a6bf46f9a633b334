// What a camera sends as its sound: RTP packets of each payload format the
// program reads, depacketized and decoded the way the sound's thread does.
// The first byte picks the format and its parameters; then packets follow,
// each after its 16-bit length.
#include "rtsp/audiodepacketizer.h"
#include "sound/sounddecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct Format {
    const char* codec;
    int rate;
    int channels;
    const char* fmtp;
};

const Format FORMATS[] = {
    {"PCMA", 8000, 1, ""},
    {"PCMU", 8000, 1, ""},
    {"L16", 16000, 2, ""},
    {"G726-32", 8000, 1, ""},
    {"opus", 48000, 2, ""},
    {"MPEG4-GENERIC", 44100, 1,
     "streamtype=5;mode=AAC-hbr;config=1208;sizelength=13;indexlength=3;indexdeltalength=3"},
    {"MPEG4-GENERIC", 48000, 2,
     "mode=AAC-lbr;config=1190;sizelength=6;indexlength=2;indexdeltalength=2;"
     "ctsdeltalength=4;dtsdeltalength=4;randomaccessindication=1;streamstateindication=3;"
     "auxiliarydatasizelength=8"},
    {"MP4A-LATM", 44100, 1, "cpresent=0;config=40002410"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const Format& format = FORMATS[data[0] % (sizeof FORMATS / sizeof FORMATS[0])];
    AudioTrack track;
    track.codec_name = format.codec;
    track.payload_type = 97;
    track.clock_rate = format.rate;
    track.channels = format.channels;
    track.fmtp = format.fmtp;
    AudioDepacketizer depacketizer(track);
    SoundTrackFormat sound{format.codec, format.rate, format.channels,
                           depacketizer.decoder_config()};
    std::unique_ptr<SoundDecoder> decoder = SoundDecoder::for_track(sound);
    std::vector<float> samples;
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            break;
        depacketizer.push(data + at, length);
        at += length;
        AudioFrame frame;
        while (depacketizer.pop(frame)) {
            if (decoder)
                decoder->decode(frame.data.data(), frame.data.size(), frame.after_loss, samples);
            samples.clear();
        }
    }
    return 0;
}
