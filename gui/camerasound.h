#pragma once

#include "gui/cameraentry.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

class CameraStreams;
class SoundOutput;
class SoundThread;

// Which camera is heard, and its sound. One camera at a time, as in the
// clients people know: turning one on turns the one before off, and sound
// starts off. The camera heard keeps its sound while it plays and is seen
// (shown alone too), through its reconnections and its switches between
// streams; one off the page, stopped or hidden is silent until seen again.
// The program is one stream of the desktop's sound server, made when a
// camera is first heard and let go when none is, so that a sound server
// that came back is used at the next "Sound".
class CameraSound : public QObject
{
    Q_OBJECT

public:
    static constexpr int VOLUME_MAX = 100;

    explicit CameraSound(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                         QObject* parent = nullptr);
    ~CameraSound() override;

    // The camera whose sound is on, whether or not it plays just now.
    std::shared_ptr<CameraEntry> heard() const;
    bool is_heard(const CameraEntry& cam) const;
    void set_heard(const std::shared_ptr<CameraEntry>& cam, bool on);
    void toggle(const std::shared_ptr<CameraEntry>& cam);
    // Follows the camera heard: starts its sound where it plays and is
    // seen, from the stream that carries it, and stops it where not.
    void update();
    // Follows what the cameras' streams tell: which are seen, started,
    // stopped or switched, and what each stream sends as sound.
    void follow(CameraStreams& streams);
    // A camera that leaves the list is heard no more, without a word.
    void forget(const CameraEntry& cam);
    // The program's volume, 0 to VOLUME_MAX; the desktop's own is its own.
    int volume() const { return _volume; }
    void set_volume(int volume);
    // The thread that plays the sound now (null for none), for tests.
    SoundThread* thread() const { return _thread.get(); }
    // How long the sound server takes from a sample written to its being
    // heard; zero while no camera is heard.
    std::chrono::nanoseconds output_latency() const;

signals:
    // For the status bar, for `timeout_ms` (0: until the next).
    void told(const QString& text, int timeout_ms);
    // Who is heard, or what a camera sends, changed.
    void changed();
    // For the camera's views, once: "Sound: cannot decode AMR".
    void notice(const std::shared_ptr<CameraEntry>& cam, const QString& text);

private:
    struct ThreadDisposer {
        void operator()(SoundThread* thread) const;
    };
    // The output's problems come from the sound server's thread; they reach
    // the GUI thread through this, which outlives neither side's use.
    struct ProblemMailbox {
        std::mutex lock;
        CameraSound* owner = nullptr;
    };

    void start_sound(const std::shared_ptr<CameraEntry>& cam, const QString& url);
    void stop_sound();
    void output_failed(const QString& why);
    void sound_failed(const std::shared_ptr<CameraEntry>& cam, const QString& text);

    const std::vector<std::shared_ptr<CameraEntry>>& _cameras;
    std::weak_ptr<CameraEntry> _heard;
    std::weak_ptr<CameraEntry> _playing_for; // whose sound the thread plays
    std::shared_ptr<SoundOutput> _output;
    std::unique_ptr<SoundThread, ThreadDisposer> _thread;
    std::shared_ptr<ProblemMailbox> _mailbox = std::make_shared<ProblemMailbox>();
    int _volume = VOLUME_MAX;
};
