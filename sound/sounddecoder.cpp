/*
 * Turns a camera's compressed sound packets into interleaved stereo float samples at SOUND_RATE.
 * The RTP encoding name is mapped to a libavcodec decoder, which is opened from codec parameters
 * built here or supplied by the caller. Each packet then passes through decode(), which takes out
 * the frames it yields and hands them to convert() for resampling. The decoder context, frame,
 * packet and resampler are reused from call to call, so one object serves one stream and packets
 * must come in order.
 */
#include "sound/sounddecoder.h"

#include "sound/soundformat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// can hold.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// What libavcodec calls the encoding RTP names, and the rate and bits a
// sample its name implies.
struct Known {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int sample_rate = 0; // 0: the track's clock
    int bits_per_sample = 0;
};

// Names are compared in upper case, so "opus" and "OPUS" are the same. An unknown name gives
// AV_CODEC_ID_NONE, and a rate of 0 leaves the choice to the track's clock.
Known known_codec(const SoundTrackFormat& track)
{
    const std::string name = upper(track.codec_name);
    if (name == "PCMU")
        return {AV_CODEC_ID_PCM_MULAW};
    if (name == "PCMA")
        return {AV_CODEC_ID_PCM_ALAW};
    if (name == "L16")
        return {AV_CODEC_ID_PCM_S16BE};
    if (name == "L8")
        return {AV_CODEC_ID_PCM_U8};
    if (name == "MPEG4-GENERIC" || name == "MP4A-LATM")
        return {AV_CODEC_ID_AAC};
    if (name == "OPUS")
        return {AV_CODEC_ID_OPUS, 48000};
    if (name == "G722")
        return {AV_CODEC_ID_ADPCM_G722, 16000}; // its RTP clock runs at half its rate
    if (name == "GSM")
        return {AV_CODEC_ID_GSM};
    if (name == "G729")
        return {AV_CODEC_ID_G729};
    // RFC 3551's G.726 packs its codewords from the least significant bit;
    // the AAL2 form from the most significant one.
    for (const char* prefix : {"G726-", "AAL2-G726-"}) {
        const std::size_t length = std::strlen(prefix);
        if (name.compare(0, length, prefix) == 0) {
            // "G726-32" leaves "32", which gives 4 bits a sample at 8000 samples a second. The
            // prefix length tells the two packings apart: 5 is "G726-", 10 is "AAL2-G726-". Other
            // bit rates fall through to unknown.
            const int kbits = std::atoi(name.c_str() + length);
            if (kbits == 16 || kbits == 24 || kbits == 32 || kbits == 40)
                return {length == 5 ? AV_CODEC_ID_ADPCM_G726LE : AV_CODEC_ID_ADPCM_G726, 0,
                        kbits / 8};
        }
    }
    return {};
}

// Returns an opened context that the caller must free, or null when the library has no such
// decoder or refuses the parameters.
AVCodecContext* open_decoder(const AVCodecParameters& parameters)
{
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    if (avcodec_parameters_to_context(context, &parameters) < 0 ||
        avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    return context;
}

} // namespace

SoundCodec sound_codec_of(const SoundTrackFormat& track)
{
    const Known known = known_codec(track);
    // For an unknown encoding the codec is 0 but the rate is still the track's clock, so callers
    // should test the codec.
    return {known.codec, known.sample_rate > 0 ? known.sample_rate : track.clock_rate};
}

std::unique_ptr<SoundDecoder> SoundDecoder::for_track(const SoundTrackFormat& track)
{
    const Known known = known_codec(track);
    if (known.codec == AV_CODEC_ID_NONE)
        return nullptr;
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters)
        return nullptr;
    parameters->codec_type = AVMEDIA_TYPE_AUDIO;
    parameters->codec_id = known.codec;
    parameters->sample_rate = known.sample_rate > 0 ? known.sample_rate : track.clock_rate;
    // Opus is described as two channels whatever it carries; its decoder
    // reads the packets' own count.
    const int channels = known.codec == AV_CODEC_ID_OPUS ? 2 : std::clamp(track.channels, 1, 8);
    av_channel_layout_default(&parameters->ch_layout, channels);
    if (known.bits_per_sample) {
        parameters->bits_per_coded_sample = known.bits_per_sample;
        // The product restores the named bit rate: 4 bits at 8000 samples a second are 32000 bits
        // a second.
        parameters->bit_rate = std::int64_t(known.bits_per_sample) * 8000;
    }
    if (!track.config.empty()) {
        // Allocated with av_mallocz because avcodec_parameters_free releases it. The zeroed
        // padding is needed because decoders may read past the end of the configuration.
        parameters->extradata = static_cast<std::uint8_t*>(
            av_mallocz(track.config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata) {
            std::memcpy(parameters->extradata, track.config.data(), track.config.size());
            parameters->extradata_size = int(track.config.size());
        }
    }
    std::unique_ptr<SoundDecoder> decoder;
    // Without a positive rate no decoder is opened, and the parameters are still freed below.
    if (parameters->sample_rate > 0)
        decoder = for_parameters(*parameters);
    avcodec_parameters_free(&parameters);
    return decoder;
}

std::unique_ptr<SoundDecoder> SoundDecoder::for_parameters(const AVCodecParameters& parameters)
{
    AVCodecContext* context = open_decoder(parameters);
    if (!context)
        return nullptr;
    // The object owns the context from here on, so returning null when the frame or packet could
    // not be allocated frees it too.
    std::unique_ptr<SoundDecoder> decoder(new SoundDecoder(context));
    if (!decoder->_decoded || !decoder->_packet)
        return nullptr;
    return decoder;
}

SoundDecoder::SoundDecoder(AVCodecContext* context)
    : _context(context), _decoded(av_frame_alloc()), _packet(av_packet_alloc())
{
}

SoundDecoder::~SoundDecoder()
{
    swr_free(&_resampler);
    av_packet_free(&_packet);
    av_frame_free(&_decoded);
    avcodec_free_context(&_context);
}

int SoundDecoder::sample_rate() const
{
    return _context->sample_rate;
}

bool SoundDecoder::decode(const std::uint8_t* data, std::size_t size, bool after_loss,
                          std::vector<float>& out)
{
    // Packets of up to 1048576 bytes are taken, which also keeps the conversion to int in range.
    if (size == 0 || size > (1u << 20))
        return false;
    // Drops what the decoder carries over from earlier packets, which no longer fits what follows
    // the gap.
    if (after_loss)
        avcodec_flush_buffers(_context);
    // The packet's own copy, padded as decoders read past the end.
    if (av_new_packet(_packet, int(size)) < 0)
        return false;
    std::memcpy(_packet->data, data, size);
    const int sent = avcodec_send_packet(_context, _packet);
    av_packet_unref(_packet);
    if (sent < 0)
        return false;
    bool any = false;
    // Emptied completely each time: one packet may give several frames or none, and frames left
    // inside could make the decoder refuse the next packet.
    while (avcodec_receive_frame(_context, _decoded) == 0) {
        // convert() stands first so that it runs for each frame; the other way round, one success
        // would skip the later frames.
        any = convert(out) || any;
        av_frame_unref(_decoded);
    }
    return any;
}

bool SoundDecoder::convert(std::vector<float>& out)
{
    const AVFrame& frame = *_decoded;
    if (frame.nb_samples <= 0 || frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0)
        return false;
    // The resampler is kept between frames because it carries filter history across them; it is
    // rebuilt only when the decoded format, rate or channel count changes.
    if (!_resampler || frame.format != _from_format || frame.sample_rate != _from_rate ||
        frame.ch_layout.nb_channels != _from_channels) {
        swr_free(&_resampler);
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout from{};
        if (av_channel_layout_copy(&from, &frame.ch_layout) < 0)
            return false;
        const int made =
            swr_alloc_set_opts2(&_resampler, &stereo, AV_SAMPLE_FMT_FLT, SOUND_RATE, &from,
                                AVSampleFormat(frame.format), frame.sample_rate, 0, nullptr);
        av_channel_layout_uninit(&from);
        // A failure leaves the resampler null, so the next frame tries to build it again.
        if (made < 0 || swr_init(_resampler) < 0) {
            swr_free(&_resampler);
            return false;
        }
        _from_format = frame.format;
        _from_rate = frame.sample_rate;
        _from_channels = frame.ch_layout.nb_channels;
    }
    // An upper bound that includes samples held from earlier calls. 160 samples at 8000 Hz come to
    // about 960 at 48000, and the real count may be lower.
    const int room = swr_get_out_samples(_resampler, frame.nb_samples);
    if (room <= 0)
        return false;
    const std::size_t had = out.size();
    out.resize(had + std::size_t(room) * SOUND_CHANNELS);
    auto* into = reinterpret_cast<std::uint8_t*>(out.data() + had);
    const int made =
        swr_convert(_resampler, &into, room, const_cast<const std::uint8_t**>(frame.extended_data),
                    frame.nb_samples);
    // Trims the reserve to what was written. An error counts as 0 and leaves the output as it was
    // before the call.
    out.resize(had + std::size_t(std::max(0, made)) * SOUND_CHANNELS);
    return made > 0;
}
