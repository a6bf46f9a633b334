#pragma once

#include "frame.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace cv
{
class VideoCapture;
}

// Seconds a run allows its capture to open.
inline constexpr int CAMERA_OPENING_TIMEOUT_SECONDS = 20;

// Plays one camera's stream in a thread of its own: opens the capture under a
// deadline (through a detached opener thread, so that a hanging open never
// holds the run), reads frames, resizes them to the target size and emits
// them. A run ends only through its flags; every start is a new run.
class StreamThread : public QThread
{
    Q_OBJECT

public:
    struct Size {
        int width = 1280;
        int height = 720;
    };

    explicit StreamThread(const QString& url = {}, Size video_res = {1280, 720});
    ~StreamThread() override;

    // GUI thread. Starts a new run, or resumes a running one.
    void start_streaming(const std::optional<QString>& url = std::nullopt,
                         std::optional<Size> res = std::nullopt);
    // GUI thread. Ends the run, waiting for it at most STOP_WAIT_MS.
    void stop_streaming();
    void pause_streaming(bool pause);
    void set_url(const QString& url);
    void set_resolution(Size res);

    // The opening deadline in milliseconds (tests shorten it).
    void set_timeout_ms(int ms) { _timeout_ms = ms; }
    // Whether the current or last run resized its frames.
    bool resizes() const { return _resize; }

    static constexpr int STOP_WAIT_MS = 2000;

    // Deletes a worker at once when its thread has finished, otherwise as soon
    // as it finishes; a worker is never destroyed while its thread runs.
    static void dispose(StreamThread* worker);
    // Waits up to `ms` for every disposed worker that still runs; false when
    // some still run (the process must then end without destroying them).
    static bool wait_for_disposed(int ms);
    // Openers still creating a capture for a run that may have given up.
    static int openers_running();

signals:
    void frame_received(const Frame& frame);
    void first_frame_received();
    void error_signal(const QString& text);
    void status_signal(const QString& text);

protected:
    void run() override;

private:
    void stream_frames(const Size& target);
    void release_capture();

    QMutex _lock; // guards _url and _video_resolution
    QString _url;
    Size _video_resolution;

    std::unique_ptr<cv::VideoCapture> _cap; // the run's alone
    std::atomic<bool> _running{false};
    std::atomic<bool> _paused{false};
    std::atomic<bool> _resize{false};
    std::atomic<int> _timeout_ms{CAMERA_OPENING_TIMEOUT_SECONDS * 1000};
};
