#pragma once

#include "stream/cameratiming.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class SoundOutput;
class SoundSource;
class SoundDecoder;

// Plays the sound of the camera being heard, in a thread of its own: opens a
// session for the camera's sound alone (SoundSource), decodes its frames
// (SoundDecoder) and hands them to the program's sound output, each due
// when its moment on the camera's clock comes (CameraTiming), the pictures
// held back to match. A sound that stops is opened again (1, 2, 4 … 30 s
// apart) until it comes or the thread is stopped; a camera that sends no
// sound, or sound that cannot be decoded, ends the run with `failed`.
class SoundThread : public QThread
{
    Q_OBJECT

public:
    // How much later than the sound server's own latency the sound is due:
    // room for the decoding and the network's jitter, and more for a camera
    // whose sound arrives in bursts (up to MARGIN_MAX).
    static constexpr std::chrono::milliseconds MARGIN{40};
    static constexpr std::chrono::milliseconds MARGIN_MAX{1000};
    // Without sound for this long the session counts as lost.
    static constexpr int NO_SOUND_MS = 5000;
    static constexpr int READ_TIMEOUT_MS = 1000;
    static constexpr int RECONNECT_FIRST_WAIT_MS = 1000;
    static constexpr int RECONNECT_LONGEST_WAIT_MS = 30000;
    static constexpr int STOP_WAIT_MS = 2000;

    SoundThread(const QString& url, std::shared_ptr<SoundOutput> output,
                std::shared_ptr<CameraTiming> timing);
    ~SoundThread() override;

    QString url() const { return _url; }
    // GUI thread. Starts the run; asks it to end; ends it, waiting at most
    // `wait_ms`.
    void start_sound();
    void request_stop();
    void stop_sound(int wait_ms = STOP_WAIT_MS);
    // The opening deadline in milliseconds (tests shorten it).
    void set_timeout_ms(int ms) { _timeout_ms = ms; }
    // Frames decoded in this run.
    std::int64_t frames_decoded() const { return _frames; }

signals:
    // The sound plays: its codec, rate and channels ("PCMA 8 kHz mono").
    void playing(const QString& facts);
    // The run ended without sound: "This camera sends no sound", "Sound:
    // cannot decode AMR", a refused sign-in.
    void failed(const QString& text);
    // The sound is being opened again: why, and when.
    void retrying(const QString& text);

protected:
    void run() override;

private:
    // Plays the opened source until stopped (true) or lost (false).
    bool play(SoundSource& source, SoundDecoder& decoder);
    // The delay the sound and pictures are due at, kept steady.
    void update_delay(const TrackClock& clock);
    bool wait_while_running(int ms);

    const QString _url;
    const std::shared_ptr<SoundOutput> _output;
    const std::shared_ptr<CameraTiming> _timing;
    std::atomic<bool> _running{false};
    std::atomic<int> _timeout_ms{20000};
    std::atomic<std::int64_t> _frames{0};
    std::optional<std::chrono::steady_clock::duration> _delay; // the run's
    std::mutex _wake_lock;
    std::condition_variable _wake;
};
