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

// The main window's runtime record of one camera.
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
};
