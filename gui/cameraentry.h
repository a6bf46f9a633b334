#pragma once

#include "core/cameraconfig.h"
#include "stream/frame.h"
#include "stream/streamthread.h"

#include <QDockWidget>
#include <QPointer>
#include <QWidget>

#include <memory>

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

    // A new entry for the record, its url built, with an idle worker.
    explicit CameraEntry(const CameraConfig& record);

    // The text that stands for the camera in captions, titles, status and
    // error texts: its name, or its address when it has none.
    QString display_name() const;
    // The camera's address (the record's "ip").
    QString address() const;
    // The address the worker opens: the record's url with its credentials
    // percent-encoded.
    QString url() const;
    StreamThread::Size target_size() const;

    // Takes an edited record's fields; the worker gets the new url and size
    // and, if it plays, restarts with them.
    void apply_settings(const CameraConfig& edited);
    // Writes the size of the picture that the worker plays into the record's
    // entry of that stream in "streams", where it is not known yet (or
    // changed); true when the record changed.
    bool learn_stream_size();
    // Starts the worker, or resumes it when it runs paused.
    void start_or_resume();

    // A new view of the camera: its caption and state, and its last picture
    // at once (fitted) rather than black until the next frame.
    void attach_view(ZoomLabel* view) const;
    // Shows the last picture again in the view it has in the window.
    void refresh_view() const;
    // Stores a delivered frame and presents it in the view that is seen.
    void present(const Frame& frame);
    // Follows a worker's status in the views' state; false when the status
    // changes nothing there.
    bool follow_status(const QString& status);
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
