#pragma once

#include "gui/cameraentry.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class PictureHolder;
class QTimer;

// Which stream each camera plays and which cameras decode, and what their
// workers tell. A seen camera plays the stream that fits its view's size on
// the screen (larger at once, smaller after STREAM_HOLD); a camera nobody
// sees keeps its stream open and decodes nothing. The workers' pictures go
// to their entries; their first pictures, errors and statuses are told on
// by signals, for the window to show.
class CameraStreams : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds STREAM_HOLD{2000};

    explicit CameraStreams(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                           QObject* parent = nullptr);

    // Routes what the worker (the camera's own, or the next one of a switch)
    // tells to the camera's entry and to this object's signals.
    void connect_worker(const std::shared_ptr<CameraEntry>& cam, StreamThread* worker);
    // Lets the cameras that nobody sees (a panel behind a tab or closed, a
    // camera covered by one shown alone, a minimised window) stop decoding,
    // and the others decode. Done once the events of the moment are handled.
    void update_decoding_soon();
    void update_decoding();
    // Lets each seen camera play the stream that fits its view.
    void choose_streams();
    // Cameras about to start open the stream their views want, not the main
    // one first.
    void choose_streams_before_start();
    // Plays the stream at `path` for the camera: beside the old one until its
    // first picture, or at once when none is on the screen.
    void switch_stream(const std::shared_ptr<CameraEntry>& cam, const std::string& path, bool up);
    // Until the window is first shown, nothing of it is hidden from the user
    // either: every camera decodes.
    void window_shown();

signals:
    // The playing worker's first picture of a run, or a switch's.
    void first_picture(const std::shared_ptr<CameraEntry>& cam, StreamThread* worker);
    // A switch's worker took over from the one before.
    void switched(const std::shared_ptr<CameraEntry>& cam);
    // The playing stream failed (a stream other than the main one falls
    // back to the main one instead).
    void failed(const std::shared_ptr<CameraEntry>& cam, const QString& text);
    // The worker's status line, for the status bar.
    void status(const std::shared_ptr<CameraEntry>& cam, const QString& text);
    // Which cameras are seen was worked out anew.
    void decoding_updated();

private:
    const std::vector<std::shared_ptr<CameraEntry>>& _cameras;
    bool _decoding_update_due = false;
    bool _shown_once = false;
    // Asks the cameras again once the hold of a smaller stream is over.
    QTimer* _stream_hold = nullptr;
    // Where the pictures wait for their sound, while a camera is heard.
    PictureHolder* _holder = nullptr;
};
