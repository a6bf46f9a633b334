#pragma once

#include "gui/cameraentry.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CameraStreams;
class Recorder;

// Which cameras are being recorded, and their recordings. A recording takes
// the camera's main stream: from the worker that plays it where one does
// (and then with the moments before the press), else from a worker of its
// own for it, which decodes nothing, while the views go on with what fits
// them. Files go to the camera's own folder under folder(), a new one every
// clip length. Stop, Remove, Edit and the window's close end a recording
// cleanly; a disk nearly full or a folder that cannot be written ends it
// with one box saying why and where its file is.
class CameraRecording : public QObject
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_CLIP_MINUTES = 30;

    explicit CameraRecording(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                             QObject* parent = nullptr);
    ~CameraRecording() override;

    bool is_recording(const CameraEntry& cam) const;
    void toggle(const std::shared_ptr<CameraEntry>& cam);
    void start(const std::shared_ptr<CameraEntry>& cam);
    // Ends the camera's recording, its file finished.
    void stop(const CameraEntry& cam);
    void stop_all();
    // How long the camera has been recorded; zero when it is not.
    std::chrono::milliseconds recorded(const CameraEntry& cam) const;
    // The file being written for the camera; empty when none.
    QString file(const CameraEntry& cam) const;
    // Follows the camera's switches between streams: a recording that took
    // the playing worker's packets keeps the main stream.
    void follow(CameraStreams& streams);

    // Where recordings go (empty: the desktop's Videos folder), and the
    // length after which a new file begins.
    QString folder() const;
    void set_folder(const QString& folder) { _folder = folder; }
    int clip_minutes() const { return _clip_minutes; }
    void set_clip_minutes(int minutes);
    // The clip length in seconds, for tests that cannot wait for minutes.
    void set_clip_length(std::chrono::seconds length) { _clip_length = length; }
    QString camera_folder(const CameraEntry& cam) const;
    // File > Open Recordings Folder: the folder, made where missing, in the
    // desktop's file manager. Replaceable, so that tests open none.
    void open_folder();
    std::function<bool(const QString& folder)> show_folder;

signals:
    void told(const QString& text, int timeout_ms);
    // A recording ended by itself: one box, its title and text.
    void problem(const QString& title, const QString& text);
    // Which cameras record changed.
    void changed();

private:
    struct Recording;
    struct RecorderDisposer {
        void operator()(Recorder* recorder) const;
    };
    // The camera's main stream's packets: the playing worker's where it plays
    // that stream, else (made in `recording`) a worker of its own's.
    std::shared_ptr<PacketTap> main_stream_tap(const std::shared_ptr<CameraEntry>& cam,
                                               Recording& recording);
    void show_times();

    const std::vector<std::shared_ptr<CameraEntry>>& _cameras;
    std::map<const CameraEntry*, std::unique_ptr<Recording>> _recordings;
    QString _folder;
    int _clip_minutes = DEFAULT_CLIP_MINUTES;
    std::chrono::seconds _clip_length{DEFAULT_CLIP_MINUTES * 60};
    QTimer _tick;
};
