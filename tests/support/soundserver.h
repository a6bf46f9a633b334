#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A sound server of the test's own: PulseAudio with a null sink, in a
// temporary folder, started by the test and reached through PULSE_SERVER
// (set in the test's environment while it lives, the old value back after).
// What the sink plays is recorded from its monitor, in mono at RATE, so that
// a test can hear which tone plays.
class SoundServer
{
public:
    static constexpr int RATE = 48000;
    using Clock = std::chrono::steady_clock;

    SoundServer();
    ~SoundServer();

    bool started() const { return _started; }
    QString error() const { return _error; }
    QString address() const;
    // The server goes away, as when a desktop's sound service restarts.
    void stop();

    // The sink's last `span` of sound as heard now (the recording's own
    // latency taken off), and when its first sample was heard.
    std::vector<float> recent(std::chrono::milliseconds span) const;
    // All that was recorded since the start, each sample's moment on the
    // desktop's clock given by the first's.
    std::vector<float> recording(Clock::time_point& first) const;

    // The share of the power of `samples` at `frequency` (0 to 1): a clean
    // tone of that frequency is near 1, another tone or silence near 0.
    static double tone_share(const std::vector<float>& samples, double frequency);
    // Root mean square level.
    static double level(const std::vector<float>& samples);

private:
    void record();
    // Plays silence into the sink all the time, in small steps: a null sink
    // with nothing playing sleeps in blocks of two seconds and would take a
    // new stream's sound only at the end of one, where a desktop's sink,
    // always running, takes it at once.
    void keep_running();

    QTemporaryDir _dir;
    QProcess _server;
    QByteArray _old_address;
    bool _had_address = false;
    bool _started = false;
    QString _error;
    std::atomic<bool> _recording{false};
    // The sink plays in small steps (its recording comes every few
    // milliseconds), as a desktop's does.
    std::atomic<bool> _steady{false};
    std::thread _recorder;
    std::thread _keeper;
    mutable std::mutex _lock;
    std::deque<float> _samples;    // the last minute at most
    std::vector<float> _all;       // the first minutes, for measurements
    Clock::time_point _last_heard; // when the newest sample was heard
};
