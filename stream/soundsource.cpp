/*
 * Opens a camera's sound and hands out its frames one by one, by one of two paths. An rtsp address
 * goes to RtspClient first; when that names a fallback, or for any other address, libavformat
 * opens the source within the same overall deadline. Whether _rtsp or _context is set then decides
 * how reading, decoder setup and closing work. Both paths fill the same Packet, with media time in
 * seconds, but only the RTSP path can tie that time to the camera's wall clock.
 */
#include "stream/soundsource.h"

#include "rtsp/rtspclient.h"
#include "sound/sounddecoder.h"
#include "stream/formatopening.h"
#include "stream/streamsource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace
{

using Clock = std::chrono::steady_clock;

// A camera sends a frame of sound in one packet; more packets in a row of
// something else end the read, so that the owner's flags are checked.
constexpr int PACKETS_PER_READ_MAX = 16;

} // namespace

// Gives libavformat's codecs the names that the RTSP path's tracks go by, so that both kinds of
// source describe their sound alike. A codec outside the list gets FFmpeg's own name in capitals.
AudioTrack audio_track_of(int codec_id, int sample_rate, int channels)
{
    AudioTrack track;
    track.payload_type = 0;
    track.clock_rate = sample_rate;
    // A channel count of 0, which FFmpeg uses for unknown, becomes mono.
    track.channels = std::max(1, channels);
    switch (AVCodecID(codec_id)) {
    case AV_CODEC_ID_PCM_ALAW:
        track.codec_name = "PCMA";
        break;
    case AV_CODEC_ID_PCM_MULAW:
        track.codec_name = "PCMU";
        break;
    case AV_CODEC_ID_PCM_S16BE:
        track.codec_name = "L16";
        break;
    case AV_CODEC_ID_AAC:
        track.codec_name = "MPEG4-GENERIC";
        break;
    case AV_CODEC_ID_OPUS:
        track.codec_name = "opus";
        break;
    case AV_CODEC_ID_ADPCM_G726:
    case AV_CODEC_ID_ADPCM_G726LE:
        track.codec_name = "G726";
        break;
    default: {
        std::string name = avcodec_get_name(AVCodecID(codec_id));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        track.codec_name = name;
    }
    }
    return track;
}

SoundSource::Opening SoundSource::open(const std::string& url, const std::atomic<bool>& running,
                                       int open_timeout_ms, int read_timeout_ms)
{
    Opening result;
    std::unique_ptr<SoundSource> source(new SoundSource);
    source->_read_timeout_ms = read_timeout_ms;
    source->_interrupt = std::make_unique<FfmpegInterrupt>();
    // The interrupt keeps a pointer to the owner's flag, so the flag must outlive this source.
    source->_interrupt->running = &running;
    source->_interrupt->arm(open_timeout_ms);
    const auto deadline = Clock::now() + std::chrono::milliseconds(open_timeout_ms);

    const char* transports = nullptr;
    if (url.size() > 7 && strncasecmp(url.c_str(), "rtsp://", 7) == 0) {
        RtspClient::Opening rtsp =
            RtspClient::open(url, running, deadline, StreamSource::USER_AGENT,
                             StreamSource::CLOSE_TIMEOUT_MS, RtspClient::Media::Sound);
        // Copied before the outcome is looked at, because the client is moved away below and the
        // track must stay readable through track().
        source->_track = rtsp.description.audio;
        if (rtsp.client) {
            source->_rtsp = std::move(rtsp.client);
            result.source = std::move(source);
            return result;
        }
        if (rtsp.fallback == RtspClient::Fallback::None) {
            result.failure = rtsp.failure;
            if (result.failure == OpenFailure::NoDecoder)
                result.codec = rtsp.description.audio.codec_label();
            return result;
        }
        // A camera that will not send over TCP, or answers the client could
        // not read: the library opens the sound alone in the time left.
        if (rtsp.fallback == RtspClient::Fallback::NotTcp)
            transports = "udp+udp_multicast";
        // The fallback gets what the first attempt left over: of 10000 ms with 3000 ms spent, 7000
        // ms remain. A deadline already passed counts as 0, not as a negative time.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        source->_interrupt->arm(int(std::max<long long>(0, left.count())));
    }

    source->_context =
        open_format(url, *source->_interrupt, running, "audio", transports, result.failure);
    if (!source->_context)
        return result;
    AVFormatContext* context = source->_context.get();
    source->_stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // With this flag set, streams may turn up only as packets are read, so a missing sound stream
    // is not final yet. Probing reads some packets, and then the search is repeated.
    if (source->_stream < 0 && (context->ctx_flags & AVFMTCTX_NOHEADER)) {
        avformat_find_stream_info(context, nullptr);
        source->_stream = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    }
    // Tested before the missing stream, because a stop can cut the probing short, and that must
    // not be reported as a camera without sound.
    if (!running) {
        result.failure = OpenFailure::TimedOut;
        return result;
    }
    if (source->_stream < 0) {
        result.failure = OpenFailure::NoSound;
        return result;
    }
    // Discarding tells the demuxer that these streams are not wanted; read() still checks the
    // stream index of what it gets.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (int(i) != source->_stream)
            context->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters& parameters = *context->streams[source->_stream]->codecpar;
    source->_track = audio_track_of(parameters.codec_id, parameters.sample_rate,
                                    parameters.ch_layout.nb_channels);
    source->_packet.reset(av_packet_alloc());
    if (!source->_packet) {
        result.failure = OpenFailure::Other;
        return result;
    }
    result.source = std::move(source);
    return result;
}

SoundSource::~SoundSource()
{
    // The goodbye goes out even after a stop, under its own deadline.
    if (_interrupt) {
        // By now the owner's flag is usually cleared, and honouring it would break off the closing
        // exchange at once.
        _interrupt->honour_stop = false;
        _interrupt->arm(StreamSource::CLOSE_TIMEOUT_MS);
    }
    _rtsp.reset();
    _packet.reset();
    // Closed here, while the interrupt it was opened with still exists and is armed for the
    // closing.
    _context.reset();
}

std::unique_ptr<SoundDecoder> SoundSource::make_decoder() const
{
    if (_context)
        return SoundDecoder::for_parameters(*_context->streams[_stream]->codecpar);
    // Over RTSP there are no codec parameters from libavformat, so the decoder is built from the
    // track's description and the client's configuration bytes.
    SoundTrackFormat format;
    format.codec_name = _track.codec_name;
    format.clock_rate = _track.clock_rate;
    format.channels = _track.channels;
    format.config = _rtsp ? _rtsp->sound_config() : std::vector<std::uint8_t>();
    return SoundDecoder::for_track(format);
}

std::optional<ClockLink> SoundSource::clock_link() const
{
    // The link needs both a sender report and a first frame, since the frames start the time scale
    // that the report's RTP time is placed on.
    if (!_rtsp || !_rtsp->sender_report() || !_rtp_time.started() || _track.clock_rate <= 0)
        return std::nullopt;
    const SenderReport& report = *_rtsp->sender_report();
    // Dividing by the clock rate gives seconds: 16000 ticks at 8000 Hz are 2.0 s.
    return ClockLink{double(_rtp_time.at(report.rtp)) / _track.clock_rate, report.ntp_seconds()};
}

void SoundSource::set_gathering(int ms)
{
    if (_rtsp)
        _rtsp->set_gathering(ms);
}

bool SoundSource::read(Packet& packet)
{
    if (_ended)
        return false;
    if (_rtsp)
        return read_rtsp(packet);
    AVPacket* read = _packet.get();
    for (int i = 0; i < PACKETS_PER_READ_MAX; ++i) {
        // Armed anew for each packet, so the timeout limits one wait and not the whole loop.
        _interrupt->arm(_read_timeout_ms);
        const int got = av_read_frame(_context.get(), read);
        if (got == AVERROR(EAGAIN))
            continue;
        if (got < 0) {
            // Only a true end of the stream is final. After any other error the caller may read
            // again, and decides for itself how long to go without sound.
            _ended = got == AVERROR_EOF;
            return false;
        }
        if (read->stream_index != _stream || read->size <= 0) {
            av_packet_unref(read);
            continue;
        }
        const AVRational base = _context->streams[_stream]->time_base;
        // The bytes are copied out before the unref below, which may free the buffer they lie in.
        packet.data.assign(read->data, read->data + read->size);
        packet.media = read->pts == AV_NOPTS_VALUE ? 0 : double(read->pts) * av_q2d(base);
        packet.after_loss = false;
        packet.arrival = Clock::now();
        av_packet_unref(read);
        return true;
    }
    return false;
}

bool SoundSource::read_rtsp(Packet& packet)
{
    AudioFrame frame;
    const RtspClient::Read got = _rtsp->read(frame, _read_timeout_ms);
    if (got == RtspClient::Read::Ended)
        _ended = true;
    if (got != RtspClient::Read::Unit)
        return false;
    packet.arrival = Clock::now();
    packet.data = std::move(frame.data);
    packet.after_loss = frame.after_loss;
    // Uses the same _rtp_time and clock rate as clock_link(), so that frames and sender reports
    // fall on one scale.
    packet.media =
        _track.clock_rate > 0 ? double(_rtp_time.take(frame.timestamp)) / _track.clock_rate : 0;
    return true;
}
