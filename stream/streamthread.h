#pragma once

#include "rtsp/openfailure.h"
#include "stream/frame.h"
#include "stream/framesize.h"
#include "stream/streamfacts.h"
#include "stream/trackclock.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class PacketTap;
class StreamSource;

// Seconds a run allows its capture to open.
inline constexpr int CAMERA_OPENING_TIMEOUT_SECONDS = 20;

// Plays one camera's stream in a thread of its own: opens it under a
// deadline, reads frames, fits them to the target size and hands them to the
// GUI thread. Every stream is opened and read in the run's own thread (see
// StreamSource), and a stop interrupts whatever it waits for. At most one frame per camera waits
// for the GUI thread: a newer one replaces it, so a window that falls behind shows the newest
// picture instead of an ever longer queue. A camera that cannot be opened,
// or whose stream stops delivering, is opened again (1, 2, 4 ... 30 s apart)
// until pictures come or the worker is stopped; only the first failure of a
// start reaches error_signal, the rest are told in retry_status. A camera
// that refuses the user and password, or says it has no such stream path,
// REFUSALS_BEFORE_GIVING_UP times in a row is not asked again (cameras lock
// an account after a few failed sign-ins): the run ends with gave_up. A run
// ends otherwise only through its flags; every start is a new run.
class StreamThread : public QThread
{
    Q_OBJECT

public:
    using Size = FrameSize;

    explicit StreamThread(const QString& url = {}, Size video_res = {1280, 720});
    ~StreamThread() override;

    // GUI thread. Starts a new run, or resumes a running one.
    void start_streaming(const std::optional<QString>& url = std::nullopt,
                         std::optional<Size> res = std::nullopt);
    // GUI thread. Ends the run, waiting for it at most `wait_ms`.
    void stop_streaming(int wait_ms = STOP_WAIT_MS);
    // Asks the run to end without waiting (a later stop_streaming waits), so
    // that many workers can wind down together.
    void request_stop();
    void pause_streaming(bool pause);
    bool paused() const { return _paused; }
    // Any thread. Whether the pictures are wanted: a camera that nobody sees
    // keeps its network stream open but decodes nothing, and when wanted
    // again decodes from the stream's next key picture on.
    void set_decoding(bool decoding) { _decoding = decoding; }
    bool decoding() const { return _decoding; }
    void set_url(const QString& url);
    void set_resolution(Size res);

    // The opening deadline in milliseconds (tests shorten it).
    void set_timeout_ms(int ms) { _timeout_ms = ms; }
    // The longest one read may block, from the next open on (tests that need
    // a read blocked past a stop lengthen it).
    void set_read_timeout_ms(int ms) { _read_timeout_ms = ms; }
    // Whether the current or last run resized its frames.
    bool resizes() const { return _resize; }
    // Frames of the current run: read from the stream, and replaced while
    // waiting because the GUI thread had not taken the one before.
    int frames_read() const { return _frames_read; }
    int skipped_frames() const { return _skipped; }
    // Packets of the current network stream, decoded or not.
    std::int64_t packets_read() const { return _packets; }
    // What the current run plays, measured over the last seconds.
    StreamFacts facts() const;
    // Where the pictures' media time (Frame::stream_us) stands on the
    // desktop's clock, for keeping the camera's sound in step with them.
    std::shared_ptr<const TrackClock> picture_clock() const { return _picture_clock; }
    // Every packet the worker reads, decoded or not, for a recording.
    std::shared_ptr<PacketTap> tap() const { return _tap; }
    // GUI thread, while frame_received is being emitted: when the worker
    // handed that frame over (its wait for the GUI thread begins there).
    std::chrono::steady_clock::time_point handed_over_at() const { return _delivered_handed_over; }

    static constexpr int STOP_WAIT_MS = 2000;
    // Without a frame for this long a stream counts as lost.
    static constexpr int NO_PICTURE_MS = 5000;
    // The longest a single read may block.
    static constexpr int READ_TIMEOUT_MS = NO_PICTURE_MS;
    // Waits between attempts to open a lost stream again: 1, 2, 4, ... 30 s.
    static constexpr int RECONNECT_FIRST_WAIT_MS = 1000;
    static constexpr int RECONNECT_LONGEST_WAIT_MS = 30000;
    static constexpr int REFUSALS_BEFORE_GIVING_UP = 2;
    // Capture threads yield to the GUI thread when decoding takes every core.
    static constexpr int CAPTURE_THREAD_NICE = 10;
    static inline const QString NO_PICTURE_STATUS = QStringLiteral("No picture, reconnecting");

    // Deletes a worker at once when its thread has finished, otherwise as soon
    // as it finishes; a worker is never destroyed while its thread runs.
    static void dispose(StreamThread* worker);
    // Waits up to `ms` for every disposed worker (and sound thread) that
    // still runs; false when some still run (the process must then end
    // without destroying them).
    static bool wait_for_disposed(int ms);

    // Counts the starts of new runs and the stops, in the GUI thread.
    int generation() const { return _generation; }
    // Whether the last run gave up after the camera's refusals, and no stop
    // or start came since.
    bool given_up() const { return _given_up; }

    // "{reason} - retrying in {n} s", as retry_status tells it.
    static QString retry_text(const QString& reason, int wait_ms);

signals:
    // Emitted in the GUI thread with the newest waiting frame.
    void frame_received(const Frame& frame);
    void first_frame_received();
    void error_signal(const QString& text);
    void status_signal(const QString& text);
    // No frame for NO_PICTURE_MS: the picture shown is stale. The next frame
    // after it is the stream's return.
    void picture_lost();
    // The state of the attempts the run makes by itself, for the camera's
    // view alone: "Connecting...", or why the last one failed and when the
    // next comes.
    void retry_status(const QString& text);
    // The run ended by itself after the camera's refusals: "{reason} - Edit
    // to fix". A start (or an edit) tries again. `generation` is the run's:
    // a receiver that finds generation() moved on since (a stop, a new
    // start) has a stale word.
    void gave_up(const QString& text, int generation);

protected:
    void run() override;

private:
    // Opens the stream into _source. Returns the failure's text, empty when
    // opened or stopped.
    QString open_source(const std::string& url);
    // Why the last open failed, as open_source found it.
    OpenFailure _last_failure = OpenFailure::None;
    std::atomic<int> _generation{0};
    std::atomic<bool> _given_up{false};
    // Reads until stopped (true) or until the stream gives no frame for
    // NO_PICTURE_MS (false).
    bool stream_frames(const Size& target, bool& first);
    void hand_over(Frame frame);
    void deliver_waiting_frame();
    // Sleeps up to `ms`; returns at once, with false, when the run is stopped.
    bool wait_while_running(int ms);
    void release_capture();

    QMutex _lock; // guards _url and _video_resolution
    QString _url;
    Size _video_resolution;

    std::unique_ptr<StreamSource> _source; // the run's alone
    std::shared_ptr<TrackClock> _picture_clock = std::make_shared<TrackClock>();
    const std::shared_ptr<PacketTap> _tap;
    std::atomic<bool> _running{false};
    std::atomic<bool> _paused{false};
    std::atomic<bool> _resize{false};
    std::atomic<bool> _decoding{true};
    std::atomic<int> _timeout_ms{CAMERA_OPENING_TIMEOUT_SECONDS * 1000};
    std::atomic<int> _read_timeout_ms{READ_TIMEOUT_MS};

    // Wakes a run that waits between reconnection attempts.
    std::mutex _wake_lock;
    std::condition_variable _wake;

    // The hand-over to the GUI thread: one waiting frame at most.
    std::mutex _slot_lock;
    Frame _waiting_frame;
    bool _frame_waiting = false;
    std::chrono::steady_clock::time_point _waiting_since;
    std::chrono::steady_clock::time_point _delivered_handed_over; // GUI thread
    std::atomic<int> _frames_read{0};
    std::atomic<int> _skipped{0};
    std::atomic<std::int64_t> _packets{0};

    // What facts() tells, under its lock; _bytes_noted is the run's alone.
    void note_picture(const Frame& frame);
    mutable std::mutex _facts_lock;
    StreamFacts _facts;
    StreamRates _rates;
    std::int64_t _bytes_noted = 0;
};
