// The sound's way out, without a network: decoding every payload the
// program reads, and the pacing that keeps the sound in step.
#include "sound/sounddecoder.h"
#include "sound/soundformat.h"
#include "sound/soundpacer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <QTest>

#include <cmath>
#include <vector>

using namespace std::chrono_literals;
using Clock = SoundPacer::Clock;

namespace
{

// Frames of a codec's stream encoded by libavcodec from a 1 kHz tone, and
// the configuration its encoder gives (AAC's AudioSpecificConfig).
struct Encoded {
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> config;
};

Encoded encode_tone(const char* encoder_name, int rate, int channels, int frame_samples,
                    std::int64_t bit_rate = 0, int bits_per_sample = 0)
{
    Encoded out;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
    if (!codec)
        return out;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = rate;
    av_channel_layout_default(&context->ch_layout, channels);
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    context->bit_rate = bit_rate;
    context->bits_per_coded_sample = bits_per_sample;
    context->time_base = {1, rate};
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return out;
    }
    if (context->extradata_size > 0)
        out.config.assign(context->extradata, context->extradata + context->extradata_size);
    const int samples = context->frame_size > 0 ? context->frame_size : frame_samples;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    std::int64_t at = 0;
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            out.frames.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    while (at < rate) { // a second of sound
        frame->nb_samples = samples;
        frame->format = context->sample_fmt;
        frame->sample_rate = rate;
        av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
        av_frame_get_buffer(frame, 0);
        for (int i = 0; i < samples; ++i) {
            const double v = 0.5 * std::sin(2 * M_PI * 1000.0 * double(at + i) / rate);
            for (int c = 0; c < channels; ++c) {
                if (context->sample_fmt == AV_SAMPLE_FMT_FLTP)
                    reinterpret_cast<float*>(frame->extended_data[c])[i] = float(v);
                else if (context->sample_fmt == AV_SAMPLE_FMT_FLT)
                    reinterpret_cast<float*>(frame->data[0])[i * channels + c] = float(v);
                else
                    reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + c] =
                        std::int16_t(v * 32767);
            }
        }
        frame->pts = at;
        at += samples;
        avcodec_send_frame(context, frame);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return out;
}

// The share of the left channel's power at 1 kHz, past the first tenth.
double share_at_1khz(const std::vector<float>& stereo)
{
    const double k = 2 * std::cos(2 * M_PI * 1000.0 / SOUND_RATE);
    double s1 = 0, s2 = 0, total = 0;
    std::size_t n = 0;
    for (std::size_t i = stereo.size() / 10 / 2 * 2; i < stereo.size(); i += 2, ++n) {
        const double s0 = stereo[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(stereo[i]) * stereo[i];
    }
    if (total <= 0)
        return 0;
    return 2 * (s1 * s1 + s2 * s2 - k * s1 * s2) / (double(n) * total);
}

std::vector<float> constant(std::size_t frames, float value)
{
    return std::vector<float>(frames * SOUND_CHANNELS, value);
}

} // namespace

class TestSound : public QObject
{
    Q_OBJECT

private slots:
    // The garbage fed to the decoders makes them complain; not a failure.
    void initTestCase() { av_log_set_level(AV_LOG_FATAL); }
    void every_payload_decodes_to_its_tone_data();
    void every_payload_decodes_to_its_tone();
    void codecs_not_read_have_no_decoder();
    void pacing_data();
    void pacing();
    void drift_is_held_steady();
    void sound_held_is_bounded();
};

void TestSound::every_payload_decodes_to_its_tone_data()
{
    QTest::addColumn<QString>("codec");   // as RTP names it
    QTest::addColumn<QString>("encoder"); // libavcodec's
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("frame_samples"); // where the encoder takes any
    QTest::addColumn<qint64>("bit_rate");
    QTest::addColumn<int>("bits");
    QTest::newRow("PCMA") << "PCMA"
                          << "pcm_alaw" << 8000 << 1 << 160 << qint64(0) << 0;
    QTest::newRow("PCMU") << "PCMU"
                          << "pcm_mulaw" << 8000 << 1 << 160 << qint64(0) << 0;
    QTest::newRow("L16 stereo") << "L16"
                                << "pcm_s16be" << 44100 << 2 << 441 << qint64(0) << 0;
    QTest::newRow("G.726-32") << "G726-32"
                              << "g726le" << 8000 << 1 << 160 << qint64(32000) << 4;
    QTest::newRow("G.726-24") << "G726-24"
                              << "g726le" << 8000 << 1 << 160 << qint64(24000) << 3;
    QTest::newRow("AAC") << "MPEG4-GENERIC"
                         << "aac" << 44100 << 1 << 1024 << qint64(64000) << 0;
    QTest::newRow("AAC stereo, LATM") << "MP4A-LATM"
                                      << "aac" << 48000 << 2 << 1024 << qint64(96000) << 0;
    QTest::newRow("Opus") << "opus"
                          << "libopus" << 48000 << 1 << 960 << qint64(32000) << 0;
    QTest::newRow("G.722") << "G722"
                           << "g722" << 16000 << 1 << 320 << qint64(64000) << 0;
    QTest::newRow("GSM") << "GSM"
                         << "libgsm" << 8000 << 1 << 160 << qint64(13200) << 0;
}

void TestSound::every_payload_decodes_to_its_tone()
{
    QFETCH(QString, codec);
    QFETCH(QString, encoder);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, frame_samples);
    QFETCH(qint64, bit_rate);
    QFETCH(int, bits);
    const Encoded encoded =
        encode_tone(encoder.toLatin1().constData(), rate, channels, frame_samples, bit_rate, bits);
    if (encoded.frames.empty())
        QSKIP(qPrintable(QStringLiteral("libavcodec here has no %1 encoder").arg(encoder)));
    SoundTrackFormat track;
    track.codec_name = codec.toStdString();
    track.clock_rate = codec == "G722" ? 8000 : rate; // G.722's RTP clock runs at half
    track.channels = channels;
    track.config = encoded.config;
    std::unique_ptr<SoundDecoder> decoder = SoundDecoder::for_track(track);
    QVERIFY(decoder);
    std::vector<float> sound;
    for (std::size_t i = 0; i < encoded.frames.size(); ++i)
        decoder->decode(encoded.frames[i].data(), encoded.frames[i].size(), i == 0, sound);
    // About a second of it at the output's rate, in stereo, the tone kept.
    const double seconds = double(sound.size()) / SOUND_CHANNELS / SOUND_RATE;
    QVERIFY2(seconds > 0.9 && seconds < 1.1, qPrintable(QString::number(seconds)));
    const double share = share_at_1khz(sound);
    QVERIFY2(share > 0.9, qPrintable(QString::number(share)));
    // Garbage decodes to nothing or to something, never a crash.
    const std::vector<std::uint8_t> junk(333, 0xa5);
    decoder->decode(junk.data(), junk.size(), false, sound);
}

void TestSound::codecs_not_read_have_no_decoder()
{
    for (const char* name : {"AMR", "X-ACME", "G726-12", ""}) {
        SoundTrackFormat track;
        track.codec_name = name;
        track.clock_rate = 8000;
        QVERIFY2(!SoundDecoder::for_track(track), name);
    }
}

void TestSound::pacing_data()
{
    // Chunks of 100 ms of a constant value, due at an offset from the moment
    // the first fill is heard; the fills then come each 10 ms, on time.
    QTest::addColumn<int>("due_ms");     // the first chunk's, against the first fill
    QTest::addColumn<int>("fills");      // of 10 ms each
    QTest::addColumn<int>("played_min"); // frames
    QTest::addColumn<int>("played_max");
    QTest::addColumn<int>("dropped_min");
    QTest::addColumn<int>("dropped_max");
    QTest::addColumn<int>("silent_first_ms"); // how long the output is silent first
    const int ms = SOUND_RATE / 1000;
    QTest::newRow("on time: all played, none dropped")
        << 0 << 20 << 200 * ms << 200 * ms << 0 << 0 << 0;
    QTest::newRow("a little late: left alone") << -10 << 20 << 200 * ms << 200 * ms << 0 << 0 << 0;
    QTest::newRow("late past the tolerance: taken back in small steps")
        << -40 << 20 << 160 * ms << 185 * ms << 15 * ms << 40 * ms << 0;
    QTest::newRow("far late: the late part dropped at once")
        << -150 << 20 << 50 * ms << 50 * ms << 150 * ms << 150 * ms << 0;
    // Within the tolerance of its moment it starts.
    QTest::newRow("far early: silence until due") << 150 << 40 << 200 * ms << 200 * ms << 0 << 0
                                                  << 150 - int(SoundPacer::TOLERANCE.count()) - 5;
}

void TestSound::pacing()
{
    QFETCH(int, due_ms);
    QFETCH(int, fills);
    QFETCH(int, played_min);
    QFETCH(int, played_max);
    QFETCH(int, dropped_min);
    QFETCH(int, dropped_max);
    QFETCH(int, silent_first_ms);
    SoundPacer pacer(SOUND_RATE, SOUND_CHANNELS);
    const Clock::time_point heard = Clock::now();
    const std::size_t chunk = SOUND_RATE / 10;
    pacer.add(constant(chunk, 0.5f), heard + std::chrono::milliseconds(due_ms));
    pacer.add(constant(chunk, 0.5f), heard + std::chrono::milliseconds(due_ms + 100));
    const std::size_t step = SOUND_RATE / 100;
    std::vector<float> out(step * SOUND_CHANNELS);
    std::vector<float> all;
    for (int i = 0; i < fills; ++i) {
        pacer.fill(out.data(), step, heard + std::chrono::milliseconds(10 * i), 0.5f);
        all.insert(all.end(), out.begin(), out.end());
    }
    const SoundPacer::Counts counts = pacer.counts();
    QVERIFY2(counts.played >= played_min && counts.played <= played_max,
             qPrintable(QString::number(counts.played)));
    QVERIFY2(counts.dropped >= dropped_min && counts.dropped <= dropped_max,
             qPrintable(QString::number(counts.dropped)));
    // Silence first where early, the sound at the volume asked after.
    const std::size_t silent = std::size_t(silent_first_ms) * SOUND_RATE / 1000;
    for (std::size_t i = 0; i + 1 < silent; ++i)
        QCOMPARE(all[i * SOUND_CHANNELS], 0.0f);
    QCOMPARE(all[(silent + step) * SOUND_CHANNELS], 0.25f);
}

void TestSound::drift_is_held_steady()
{
    // A camera whose clock runs 0.5 % fast: its sound is due ever earlier
    // against the desktop's fills. Over a minute the error stays within the
    // tolerance and a step, by a little dropped now and then, never by a
    // growing delay; a slow clock likewise by a little repeated.
    for (const double drift : {1.005, 0.995}) {
        SoundPacer pacer(SOUND_RATE, SOUND_CHANNELS);
        const Clock::time_point start = Clock::now();
        const std::size_t chunk = SOUND_RATE / 50; // 20 ms
        const std::size_t step = SOUND_RATE / 100;
        std::vector<float> out(step * SOUND_CHANNELS);
        int added = 0;
        std::int64_t most_held = 0;
        for (int fill = 0; fill < 6000; ++fill) {
            const auto now = start + std::chrono::milliseconds(10 * fill);
            // The camera sends 20 ms of sound every 20 ms of its own clock.
            while (added * 20.0 / drift <= 10.0 * fill + 100) {
                const auto due =
                    start + std::chrono::microseconds(std::int64_t(added * 20000.0 / drift));
                pacer.add(constant(chunk, 0.1f), due);
                ++added;
            }
            pacer.fill(out.data(), step, now, 1.0f);
            most_held = std::max<std::int64_t>(
                most_held,
                std::chrono::duration_cast<std::chrono::milliseconds>(pacer.held()).count());
        }
        const SoundPacer::Counts counts = pacer.counts();
        // What the drift asks to take back, in frames: 0.5 % of a minute.
        const double drifted = 0.005 * 60 * SOUND_RATE;
        if (drift > 1) {
            QVERIFY2(counts.waited < drifted / 10, qPrintable(QString::number(counts.waited)));
        } else {
            QVERIFY2(counts.dropped < drifted / 10, qPrintable(QString::number(counts.dropped)));
            QVERIFY2(counts.waited > drifted / 2 && counts.waited < drifted * 1.5,
                     qPrintable(QString::number(counts.waited)));
        }
        // Held sound never grows: the camera's lead is what it sends ahead.
        QVERIFY2(most_held < 200, qPrintable(QString::number(most_held)));
    }
}

void TestSound::sound_held_is_bounded()
{
    SoundPacer pacer(SOUND_RATE, SOUND_CHANNELS);
    const Clock::time_point due = Clock::now() + 10s;
    for (int i = 0; i < 30; ++i)
        pacer.add(constant(SOUND_RATE / 10, 0.1f), due + std::chrono::milliseconds(100 * i));
    QVERIFY(pacer.held() <= SoundPacer::HELD_MAX + 1ms);
    pacer.clear();
    QCOMPARE(pacer.held(), Clock::duration::zero());
}

QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
