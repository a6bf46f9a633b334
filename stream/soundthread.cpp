/*
 * Runs the sound of one camera from opening to playback. The run opens a source, makes its decoder
 * and plays until the sound is lost or a stop is asked for; lost sound and passing failures lead
 * to another opening, while lasting ones end the run. Each decoded frame goes to the output's
 * pacer with a due time made of its capture time and a shared delay, which is also given to
 * CameraTiming for the pictures. The owner's thread steers all this through _running, with _wake
 * cutting the pauses short.
 */
#include "stream/soundthread.h"

#include "sound/sounddecoder.h"
#include "sound/soundoutput.h"
#include "stream/credentials.h"
#include "stream/soundsource.h"
#include "stream/streamthread.h"

#include <algorithm>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

} // namespace

SoundThread::SoundThread(const QString& url, std::shared_ptr<SoundOutput> output,
                         std::shared_ptr<CameraTiming> timing)
    : _url(url), _output(std::move(output)), _timing(std::move(timing))
{
}

SoundThread::~SoundThread()
{
    // Owners never destroy a running thread; this only guards against misuse.
    request_stop();
    wait();
}

void SoundThread::start_sound()
{
    if (isRunning())
        return;
    // Set before the thread starts, as run() would otherwise find the flag cleared and leave its
    // loop at once.
    _running = true;
    start();
}

void SoundThread::request_stop()
{
    {
        // The flag changes under the lock so that a waiter cannot test it, miss the notification
        // and then sleep through its whole pause.
        std::lock_guard<std::mutex> guard(_wake_lock);
        _running = false;
    }
    _wake.notify_all();
}

void SoundThread::stop_sound(int wait_ms)
{
    request_stop();
    wait(std::max(0, wait_ms));
}

bool SoundThread::wait_while_running(int ms)
{
    std::unique_lock<std::mutex> guard(_wake_lock);
    // wait_for returns the condition's value, true once stopped; negated, the result is true when
    // the full pause passed.
    return !_wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !_running; });
}

void SoundThread::run()
{
    const std::string url = _url.toStdString();
    // Keeps log lines free of this URL's credentials while the run lasts.
    const SecretScope secret(url);
    _frames = 0;
    _delay.reset();
    int pause_ms = RECONNECT_FIRST_WAIT_MS;
    while (_running) {
        SoundSource::Opening opened =
            SoundSource::open(url, _running, _timeout_ms.load(), READ_TIMEOUT_MS);
        // An opening broken off by a stop also comes back without a source, and must not be
        // announced as a failure.
        if (!_running)
            break;
        std::unique_ptr<SoundDecoder> decoder;
        QString failure;
        if (opened.source) {
            decoder = opened.source->make_decoder();
            if (!decoder)
                failure = QStringLiteral("Sound: cannot decode %1")
                              .arg(QString::fromStdString(opened.source->track().codec_label()));
        } else if (opened.failure == OpenFailure::NoDecoder) {
            failure =
                QStringLiteral("Sound: cannot decode %1").arg(QString::fromStdString(opened.codec));
        } else if (opened.failure == OpenFailure::NoSound ||
                   opened.failure == OpenFailure::Unauthorized ||
                   opened.failure == OpenFailure::NotFound) {
            failure = QString::fromStdString(open_failure_text(opened.failure));
        }
        if (!failure.isEmpty()) {
            // Asking again would not change the camera's answer.
            emit failed(failure);
            break;
        }
        if (!opened.source) {
            emit retrying(StreamThread::retry_text(
                QStringLiteral("Sound: ") +
                    QString::fromStdString(open_failure_text(opened.failure)),
                pause_ms));
            if (!wait_while_running(pause_ms))
                break;
            // The pauses run 1000, 2000, 4000, 8000, 16000 and then 30000 ms, where they stay.
            pause_ms = std::min(pause_ms * 2, RECONNECT_LONGEST_WAIT_MS);
            continue;
        }
        // Back to the shortest pause once a source has opened with a decoder, so that a later loss
        // does not inherit the long waits.
        pause_ms = RECONNECT_FIRST_WAIT_MS;
        emit playing(QString::fromStdString(opened.source->track().facts_text()));
        if (play(*opened.source, *decoder))
            break;
        emit retrying(QStringLiteral("Sound lost, reconnecting"));
    }
    // Not heard any more: the pictures are shown as they come.
    _timing->set_delay(std::nullopt);
}

void SoundThread::update_delay(const TrackClock& clock)
{
    // The sound is due the server's latency and a margin after it left the
    // camera, the margin as wide as the arrivals are spread; the delay
    // follows one that grew at once, one that shrank only when far below,
    // so that the pictures do not stutter.
    const Clock::duration margin = std::clamp<Clock::duration>(
        clock.spread() + std::chrono::milliseconds(20), MARGIN, MARGIN_MAX);
    const Clock::duration wanted = _output->latency() + margin;
    // With a delay of 100 ms, a wanted 104 or 75 ms changes nothing, while 106 or 69 ms is taken
    // over.
    if (!_delay || wanted > *_delay + std::chrono::milliseconds(5) ||
        wanted < *_delay - std::chrono::milliseconds(30)) {
        _delay = wanted;
        _timing->set_delay(_delay);
    }
}

bool SoundThread::play(SoundSource& source, SoundDecoder& decoder)
{
    // A new clock for each session, so arrivals from before a reconnect do not count in its
    // spread.
    TrackClock clock;
    std::vector<float> samples;
    // Counting from now gives a new session the full NO_SOUND_MS to deliver its first frame.
    auto last_sound = Clock::now();
    while (_running) {
        if (Clock::now() - last_sound > std::chrono::milliseconds(NO_SOUND_MS))
            return false;
        SoundSource::Packet packet;
        if (!source.read(packet)) {
            if (source.ended())
                return false;
            continue;
        }
        // Noted before decoding: a frame that yields no samples still shows that the session is
        // alive.
        last_sound = Clock::now();
        clock.arrived(packet.media, packet.arrival);
        if (const auto link = source.clock_link())
            clock.set_link(*link);
        samples.clear();
        if (!decoder.decode(packet.data.data(), packet.data.size(), packet.after_loss, samples))
            continue;
        ++_frames;
        // Must come before the due time is worked out: the first call in a run gives _delay the
        // value that is read below.
        update_delay(clock);
        const Clock::time_point due = _timing->sound_captured(clock, packet.media) + *_delay;
        _output->pacer().add(std::move(samples), due);
        samples = {};
    }
    return true;
}
