#include "stream/streamsource.h"

#include "rtsp/rtspclient.h"
#include "stream/formatopening.h"
#include "stream/packetdecoder.h"
#include "stream/packettap.h"
#include "stream/soundsource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// A network stream sends a picture in at most a few packets; more in a row
// without one (the wait for a key frame, damage) end this read, so that the
// run keeps checking whether it should stop.
constexpr int PACKETS_PER_READ_MAX = 16;

// The stream analysis at open, where one is needed: 0.2 s rather than
// FFmpeg's 5 s ceiling, which cuts the time to the first picture. A size it
// leaves unknown comes with the first picture.

// The decoder's parameters for a stream the program's own RTSP client
// reads: the codec and the parameter sets the session description gave.
std::unique_ptr<PacketDecoder> decoder_for(const SessionDescription& description)
{
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    if (!parameters)
        return nullptr;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id =
        description.codec == SessionDescription::Codec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    const auto& sets = description.parameter_sets;
    if (!sets.empty()) {
        parameters->extradata =
            static_cast<std::uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (parameters->extradata) {
            std::memcpy(parameters->extradata, sets.data(), sets.size());
            parameters->extradata_size = int(sets.size());
        }
    }
    std::unique_ptr<PacketDecoder> decoder = PacketDecoder::for_stream(*parameters);
    avcodec_parameters_free(&parameters);
    return decoder;
}

} // namespace

const char* const StreamSource::USER_AGENT = "Velmora/" VELMORA_VERSION;

StreamSource::Opening StreamSource::open(const std::string& url, const std::atomic<bool>& running,
                                         int open_timeout_ms, int read_timeout_ms)
{
    static std::once_flag network_ready;
    std::call_once(network_ready, [] { avformat_network_init(); });

    Opening result;
    std::unique_ptr<StreamSource> stream(new StreamSource);
    stream->_read_timeout_ms = read_timeout_ms;
    stream->_interrupt = std::make_unique<FfmpegInterrupt>();
    stream->_interrupt->running = &running;
    stream->_interrupt->arm(open_timeout_ms);

    // RTSP over TCP first; a camera that refuses it is asked for the other
    // transports.
    const char* rtsp_transports = nullptr;
    if (url.size() > 7 && strncasecmp(url.c_str(), "rtsp://", 7) == 0) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(open_timeout_ms);
        RtspClient::Opening rtsp =
            RtspClient::open(url, running, deadline, USER_AGENT, CLOSE_TIMEOUT_MS);
        stream->_sound_track = rtsp.description.audio;
        if (rtsp.client) {
            stream->_decoder = decoder_for(rtsp.client->description());
            if (!stream->_decoder) {
                result.failure = OpenFailure::NoDecoder;
                result.codec = rtsp.client->description().codec_name;
                return result;
            }
            stream->_packet.reset(av_packet_alloc());
            if (!stream->_packet) {
                result.failure = OpenFailure::Other;
                return result;
            }
            stream->_rtsp = std::move(rtsp.client);
            result.stream = std::move(stream);
            return result;
        }
        if (rtsp.fallback == RtspClient::Fallback::None) {
            result.failure = rtsp.failure; // the camera's own word, or a stop
            return result;
        }
        // Another codec, a camera that will not send over TCP, answers the
        // client could not read: the library opens it in the time left.
        if (rtsp.fallback == RtspClient::Fallback::NotTcp)
            rtsp_transports = "udp+udp_multicast";
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        stream->_interrupt->arm(int(std::max<long long>(0, left.count())));
    }

    // The picture's session sets up no sound: a camera nobody listens to
    // sends none (the sound has a session of its own when it is wanted).
    stream->_context =
        open_format(url, *stream->_interrupt, running, "video", rtsp_transports, result.failure);
    if (!stream->_context)
        return result;
    AVFormatContext* context = stream->_context.get();
    const char* protocol = avio_find_protocol_name(url.c_str());
    stream->_paced = protocol && std::strcmp(protocol, "file") == 0;

    // Where the session description already names the video codec (RTSP),
    // the decoder needs nothing more: the parameter sets come with it or with
    // the key frame, and the size with the first picture. Reading ahead to
    // analyse the stream would hold the first picture back by a third of a
    // second. A format that finds its streams only while reading is analysed.
    stream->_video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const bool described = stream->_video >= 0 && !(context->ctx_flags & AVFMTCTX_NOHEADER) &&
                           context->streams[stream->_video]->codecpar->codec_id != AV_CODEC_ID_NONE;
    if (!described) {
        // A failed analysis still leaves the streams that were found.
        avformat_find_stream_info(context, nullptr);
        stream->_video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    if (!running) {
        result.failure = OpenFailure::TimedOut;
        return result;
    }
    if (stream->_video < 0) {
        result.failure = stream->_interrupt->due() ? OpenFailure::TimedOut : OpenFailure::Other;
        return result;
    }
    const AVCodecParameters& parameters = *context->streams[stream->_video]->codecpar;
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (int(i) != stream->_video)
            context->streams[i]->discard = AVDISCARD_ALL;
    // A source other than RTSP (a file, HTTP) that carries sound says so
    // here; an RTSP camera's description already did.
    if (!stream->_sound_track.present()) {
        const int sound = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (sound >= 0) {
            const AVCodecParameters& heard = *context->streams[sound]->codecpar;
            stream->_sound_track =
                audio_track_of(heard.codec_id, heard.sample_rate, heard.ch_layout.nb_channels);
        }
    }
    stream->_decoder = PacketDecoder::for_stream(parameters);
    if (!stream->_decoder) {
        result.failure = OpenFailure::NoDecoder;
        result.codec = avcodec_get_name(parameters.codec_id);
        return result;
    }
    stream->_packet.reset(av_packet_alloc());
    if (!stream->_packet) {
        result.failure = OpenFailure::Other;
        return result;
    }
    result.stream = std::move(stream);
    return result;
}

StreamSource::~StreamSource()
{
    // The goodbye to the server goes out even after a stop, so that a camera
    // with few session places is not left holding this one.
    if (_interrupt) {
        _interrupt->honour_stop = false;
        _interrupt->arm(CLOSE_TIMEOUT_MS);
    }
    _rtsp.reset();
    _decoder.reset();
    _packet.reset();
    _context.reset();
}

FrameSize StreamSource::announced_size() const
{
    if (_rtsp)
        return {}; // the first picture tells
    const AVCodecParameters& parameters = *_context->streams[_video]->codecpar;
    return {parameters.width, parameters.height};
}

std::string StreamSource::codec_name() const
{
    if (_rtsp)
        return _rtsp->description().codec == SessionDescription::Codec::H264 ? "h264" : "hevc";
    return avcodec_get_name(_context->streams[_video]->codecpar->codec_id);
}

int StreamSource::codec_id() const
{
    if (_rtsp)
        return _rtsp->description().codec == SessionDescription::Codec::H264 ? AV_CODEC_ID_H264
                                                                             : AV_CODEC_ID_HEVC;
    return _context->streams[_video]->codecpar->codec_id;
}

std::vector<std::uint8_t> StreamSource::codec_extradata() const
{
    if (_rtsp)
        return _rtsp->description().parameter_sets;
    const AVCodecParameters& parameters = *_context->streams[_video]->codecpar;
    if (!parameters.extradata || parameters.extradata_size <= 0)
        return {};
    return {parameters.extradata, parameters.extradata + parameters.extradata_size};
}

std::string StreamSource::transport() const
{
    if (_rtsp)
        return "TCP";
    const AVFormatContext* context = _context.get();
    if (!context->iformat || std::strcmp(context->iformat->name, "rtsp") != 0) {
        std::string scheme = context->url ? context->url : "";
        scheme = scheme.substr(0, scheme.find("://"));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        return scheme;
    }
    // The RTSP demuxer keeps the transports it has not tried yet: it tries
    // TCP first here, then UDP, then multicast, and stops at the one that
    // works.
    auto bit = [context](const char* name) -> std::int64_t {
        const AVOption* option = av_opt_find(context->priv_data, name, "rtsp_transport", 0, 0);
        return option ? option->default_val.i64 : 0;
    };
    std::int64_t left = 0;
    if (av_opt_get_int(context->priv_data, "rtsp_transport", 0, &left) < 0)
        return {};
    const std::int64_t tcp = bit("tcp"), udp = bit("udp"), multicast = bit("udp_multicast");
    if (!tcp || !udp || !multicast)
        return {};
    if (!(left & tcp) && (left & udp))
        return "TCP";
    if (!(left & tcp) && !(left & udp) && (left & multicast))
        return "UDP";
    if (!(left & (tcp | udp | multicast)))
        return "UDP multicast";
    return {};
}

bool StreamSource::read(Frame& frame)
{
    if (_ended)
        return false;
    if (_rtsp)
        return read_rtsp(frame);
    AVPacket* packet = _packet.get();
    for (int i = 0; i < PACKETS_PER_READ_MAX; ++i) {
        _interrupt->arm(_read_timeout_ms);
        const int got = av_read_frame(_context.get(), packet);
        if (got == AVERROR(EAGAIN))
            continue;
        if (got < 0) {
            _ended = got == AVERROR_EOF;
            return false;
        }
        if (packet->stream_index != _video) {
            av_packet_unref(packet);
            continue;
        }
        ++_counters.packets;
        _counters.bytes += packet->size;
        if (_tap) {
            const long long time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (time != AV_NOPTS_VALUE)
                _tap->take(packet->data, std::size_t(packet->size),
                           av_rescale_q(time, _context->streams[_video]->time_base, AV_TIME_BASE_Q),
                           packet->flags & AV_PKT_FLAG_KEY);
        }
        if (!take_packet(packet->flags & AV_PKT_FLAG_KEY)) {
            av_packet_unref(packet);
            if (!_decoding)
                return false; // one packet a read: the owner's flags are checked between
            continue;
        }
        const bool decoded = _decoder->decode(*packet, frame);
        av_packet_unref(packet);
        if (decoded) {
            ++_counters.pictures;
            const long long time = _decoder->picture_time();
            if (time != AV_NOPTS_VALUE) {
                frame.stream_us =
                    av_rescale_q(time, _context->streams[_video]->time_base, AV_TIME_BASE_Q);
                if (_paced)
                    keep_pace(frame.stream_us);
            }
            return true;
        }
    }
    return false;
}

void StreamSource::keep_pace(long long stream_us)
{
    const auto now = Clock::now();
    const auto ahead = std::chrono::microseconds(stream_us - _pace_first_us);
    // A first picture, a clock that stepped back or jumped far ahead starts
    // the pacing anew rather than stalling the stream.
    if (!_pace_started || ahead.count() < 0 ||
        now + std::chrono::seconds(2) < _pace_start + ahead) {
        _pace_started = true;
        _pace_first_us = stream_us;
        _pace_start = now;
        return;
    }
    const auto due = _pace_start + ahead;
    while (_interrupt->running->load() && Clock::now() < due)
        std::this_thread::sleep_for(
            std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(20)));
}

void StreamSource::set_decoding(bool decoding)
{
    if (decoding && !_decoding)
        _awaiting_key = true;
    if (_rtsp && decoding != _decoding)
        _rtsp->set_gathering(decoding ? 0 : GATHER_MS);
    _decoding = decoding;
}

bool StreamSource::take_packet(bool key)
{
    if (!_decoding)
        return false;
    if (_awaiting_key) {
        if (!key)
            return false;
        _awaiting_key = false;
        _decoder->reset();
    }
    return true;
}

std::optional<ClockLink> StreamSource::clock_link() const
{
    if (!_rtsp || !_rtsp->sender_report() || !_rtp_time.started())
        return std::nullopt;
    const SenderReport& report = *_rtsp->sender_report();
    return ClockLink{double(_rtp_time.at(report.rtp)) / 90000.0, report.ntp_seconds()};
}

bool StreamSource::read_rtsp(Frame& frame)
{
    RtpDepacketizer::AccessUnit unit;
    for (int i = 0; i < PACKETS_PER_READ_MAX; ++i) {
        const RtspClient::Read got = _rtsp->read(unit, _read_timeout_ms);
        if (got == RtspClient::Read::Ended)
            _ended = true;
        if (got != RtspClient::Read::Unit)
            return false;
        ++_counters.packets;
        _counters.bytes += std::int64_t(unit.data.size());
        const long long rtp_time = _rtp_time.take(unit.timestamp);
        if (_tap)
            _tap->take(unit.data.data(), unit.data.size(), av_rescale(rtp_time, 1000000, 90000),
                       unit.key);
        if (!take_packet(unit.key)) {
            if (!_decoding)
                return false;
            continue;
        }
        AVPacket* packet = _packet.get();
        packet->data = unit.data.data();
        packet->size = int(unit.data.size());
        packet->pts = rtp_time;
        packet->dts = AV_NOPTS_VALUE;
        const bool decoded = _decoder->decode(*packet, frame);
        // The decoder copied what it keeps; the packet never owned the data.
        packet->data = nullptr;
        packet->size = 0;
        if (decoded) {
            ++_counters.pictures;
            const long long time = _decoder->picture_time();
            if (time != AV_NOPTS_VALUE)
                frame.stream_us = av_rescale(time, 1000000, 90000);
            return true;
        }
    }
    return false;
}
