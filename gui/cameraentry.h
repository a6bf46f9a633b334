#pragma once

#include "core/cameraconfig.h"
#include "gui/cameraptz.h"
#include "stream/cameratiming.h"
#include "stream/frame.h"
#include "stream/streamthread.h"

#include <QDockWidget>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class ZoomLabel;

// Hands a worker to StreamThread::dispose, which never destroys it while its
// thread runs.
struct StreamThreadDisposer {
    void operator()(StreamThread* worker) const { StreamThread::dispose(worker); }
};

// The main window's runtime record of one camera, and the routing of its
// worker's pictures and states to the views that show it.
struct CameraEntry {
    CameraConfig settings;
    QPointer<ZoomLabel> label;
    QPointer<QWidget> grid_container;
    QPointer<QWidget> dock_container;
    std::unique_ptr<StreamThread, StreamThreadDisposer> thread;
    QPointer<QDockWidget> dock;
    Frame current_frame;
    QString caption; // empty: the display name
    bool _fit_init = false;
    // What the views show over the picture: the camera's state ("Stopped",
    // "Connecting...", an error; empty while it plays) and whether the
    // picture is stale because the stream gives none.
    QString state_text = QStringLiteral("Stopped");
    bool stale = false;
    // The view of the camera shown alone, while it is.
    QPointer<ZoomLabel> solo_label;
    // Whether one of its views is seen; only then are pictures decoded.
    bool seen = true;
    // The stream the worker plays: the record's main "stream_path" until a
    // view's size asks for another of its "streams".
    std::string playing_path;
    // The worker of the stream being switched to. It plays beside the other
    // until its first picture, then takes over, and the other one stops.
    std::unique_ptr<StreamThread, StreamThreadDisposer> next_thread;
    std::string next_path;
    // Streams that could not be switched to; not tried again until the
    // camera's settings change.
    std::set<std::string> failed_paths;
    // Since when its views have asked for a smaller stream than it plays:
    // going down waits a while, so that quick toggles do not thrash.
    std::optional<std::chrono::steady_clock::time_point> smaller_wanted_since;
    // The stream it plays was chosen for a view larger than now.
    bool switched_up = false;
    // Steering, for a camera whose ONVIF device can move it.
    std::unique_ptr<CameraPtz> ptz;
    // What each of its streams sends as sound, as the stream's worker found
    // it ("PCMA 8 kHz mono"; empty for none); a stream not played yet is
    // not known.
    std::map<std::string, std::string> sounds;
    // Keeps its sound and pictures in step while it is heard; it follows
    // the worker whose pictures are shown.
    std::shared_ptr<CameraTiming> timing = std::make_shared<CameraTiming>();

    // A new entry for the record, its url built, with an idle worker.
    explicit CameraEntry(const CameraConfig& record);

    // The text that stands for the camera in captions, titles, status and
    // error texts: its name, or its address when it has none.
    QString display_name() const;
    // What its views say it is: the display name, or where that would be
    // the same as another camera's, the address the window chose to tell
    // them apart.
    QString caption_text() const;
    void set_caption(const QString& text);
    // The camera's address (the record's "ip").
    QString address() const;
    // The address the worker opens: the record's url with its credentials
    // percent-encoded, for the stream it plays.
    QString url() const;
    // The same for the stream at `path`.
    QString url_of(const std::string& path) const;
    StreamThread::Size target_size() const;

    // Takes an edited record's fields; the worker gets the new url and size
    // and, if it plays, restarts with them.
    void apply_settings(const CameraConfig& edited);
    // Writes the size of the picture that `worker` plays into the record's
    // entry of its stream in "streams", where it is not known yet (or
    // changed); true when the record changed.
    bool learn_stream_size(const StreamThread& worker);
    // The stream that a worker of this camera plays.
    std::string path_of(const StreamThread* worker) const;
    // Notes what the stream that `worker` plays sends as sound; true when
    // that was not known yet, or changed.
    bool learn_sound(const StreamThread& worker);
    // Whether the camera sends sound, as far as its streams played so far
    // tell.
    enum class Sound { Unknown, None, Sent };
    Sound sound() const;
    // The stream its sound is taken from: the one it plays where that
    // carries sound (or is not known yet), else the main one where only that
    // does; empty where none does.
    std::string sound_path() const;

    // A new worker for the stream at `path`, not started, kept as the next
    // one (a switch under way to another stream is given up first); the
    // caller wires its signals and starts it.
    StreamThread* prepare_switch(const std::string& path);
    // The next worker takes over: the views take its pictures and states
    // from now on; the one before it stops (closing its stream) and goes.
    void finish_switch();
    // Gives the switch up: the next worker stops and goes.
    void abandon_switch();
    // Stops the camera's workers (the running one and a next one).
    void stop();
    // Starts the worker, or resumes it when it runs paused.
    void start_or_resume();

    // A new view of the camera: its caption and state, and its last picture
    // at once (fitted) rather than black until the next frame.
    void attach_view(ZoomLabel* view) const;
    // Shows the last picture again in the view it has in the window.
    void refresh_view() const;
    // Stores a delivered frame and presents it in the view that is seen.
    void present(const Frame& frame);
    // Pictures handed to a view since the entry was made.
    std::int64_t pictures_shown = 0;
    // Follows a worker's status in the views' state; false when the status
    // changes nothing there.
    bool follow_status(const QString& status);
    // The worker gave up after the camera's refusals; `text` says why.
    void show_gave_up(const QString& text);
    void show_error(const QString& text);
    // The state of the worker's own attempts to open the stream again; a
    // stale picture stays dimmed under it. Ignored once the worker stopped.
    void show_retry_state(const QString& text);
    void show_picture_lost();
    void show_state() const;
    // Whether a view of the camera is seen. A camera seen again keeps its
    // last picture, dimmed, until the stream's next key picture.
    void set_seen(bool now_seen);
    // The worker's stream facts in the views' tool tips (with the camera's
    // address), and over the pictures when `overlay` is set.
    void show_stream_facts(bool overlay) const;
};
