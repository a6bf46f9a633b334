/*
 * Runs at most one recording per camera, kept in _recordings under the address of its entry.
 * start() picks where the main stream's packets come from, joins a Recorder to them and puts the
 * two in the map; stop() takes them out, lets the file be finished and clears the views. When a
 * camera switches streams, follow() gives the same Recorder a new source, so the recording goes
 * on. A failure reported by the Recorder ends in stop() as well. One timer, running while anything
 * is recorded, refreshes the times on the views.
 */
#include "gui/camerarecording.h"

#include "core/recordingplaces.h"
#include "core/streamchoice.h"
#include "gui/camerastreams.h"
#include "stream/recorder.h"
#include "stream/threaddisposal.h"
#include "view/zoomlabel.h"

#include <QDesktopServices>
#include <QDir>
#include <QTime>
#include <QUrl>

// The camera is held weakly, so that a recording does not keep a removed one alive. The map's key
// may then outlive its entry: it is compared, and the entry is reached through `cam`.
struct CameraRecording::Recording {
    std::weak_ptr<CameraEntry> cam;
    std::unique_ptr<Recorder, RecorderDisposer> recorder;
    // The main stream's own worker, where the camera plays another.
    std::unique_ptr<StreamThread, StreamThreadDisposer> source;
};

void CameraRecording::RecorderDisposer::operator()(Recorder* recorder) const
{
    // Asked to finish its file and end; deleted once it has.
    if (recorder)
        recorder->request_stop();
    dispose_thread(recorder);
}

CameraRecording::CameraRecording(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                                 QObject* parent)
    : QObject(parent), _cameras(cameras)
{
    show_folder = [](const QString& folder) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    };
    // The views' red dot and time, each second.
    _tick.setInterval(1000);
    connect(&_tick, &QTimer::timeout, this, &CameraRecording::show_times);
}

CameraRecording::~CameraRecording()
{
    // The disposer alone would just ask the recorders to end; this way each is first given up to
    // STOP_WAIT_MS to finish its file.
    stop_all();
}

QString CameraRecording::folder() const
{
    return _folder.isEmpty() ? recording_places::default_folder() : _folder;
}

void CameraRecording::set_clip_minutes(int minutes)
{
    // From one minute to a day: 0 becomes 1 and 2000 becomes 1440. The length is handed over in
    // start(), so a recording under way is not told of a change.
    _clip_minutes = std::clamp(minutes, 1, 24 * 60);
    _clip_length = std::chrono::minutes(_clip_minutes);
}

QString CameraRecording::camera_folder(const CameraEntry& cam) const
{
    return recording_places::camera_folder(folder(), cam.display_name());
}

void CameraRecording::open_folder()
{
    const QString where = folder();
    // mkpath() also succeeds when the folder is there already.
    if (!QDir().mkpath(where)) {
        emit problem(QStringLiteral("Recordings folder"),
                     QStringLiteral("The folder %1 cannot be made.").arg(where));
        return;
    }
    if (!show_folder(where))
        emit told(QStringLiteral("No file manager opened %1").arg(where), 5000);
}

bool CameraRecording::is_recording(const CameraEntry& cam) const
{
    return _recordings.count(&cam) > 0;
}

void CameraRecording::toggle(const std::shared_ptr<CameraEntry>& cam)
{
    if (is_recording(*cam))
        stop(*cam);
    else
        start(cam);
}

// Used at the start and after each switch, so it must fit any state of `recording`. Say the view
// plays a smaller stream: a worker is made for the main one. When the view switches to the main
// stream, that worker is dropped and the playing one's tap is given; when it switches back, a new
// worker is made. Between two streams that are both not the main one, the worker already there is
// kept.
std::shared_ptr<PacketTap> CameraRecording::main_stream_tap(const std::shared_ptr<CameraEntry>& cam,
                                                            Recording& recording)
{
    const std::string main = record_text(cam->settings, "stream_path", "");
    // The right path is not enough: a worker that is not running brings no packets, so the
    // recording then gets its own.
    if (same_stream_path(cam->playing_path, main) && cam->thread->isRunning()) {
        recording.source.reset();
        return cam->thread->tap();
    }
    if (!recording.source) {
        recording.source.reset(new StreamThread(cam->url_of(main), cam->target_size()));
        // Recorded as it came: nothing of it is decoded.
        recording.source->set_decoding(false);
        recording.source->setObjectName(QStringLiteral("RecordSource"));
        recording.source->start_streaming();
    }
    return recording.source->tap();
}

void CameraRecording::start(const std::shared_ptr<CameraEntry>& cam)
{
    if (is_recording(*cam))
        return;
    auto recording = std::make_unique<Recording>();
    recording->cam = cam;
    const std::shared_ptr<PacketTap> tap = main_stream_tap(cam, *recording);
    const std::string main = record_text(cam->settings, "stream_path", "");
    // The sound where the main stream is known to carry it.
    const auto sound = cam->sounds.find(main);
    const QString sound_url =
        sound != cam->sounds.end() && !sound->second.empty() ? cam->url_of(main) : QString();
    const QString folder = camera_folder(*cam);
    recording->recorder.reset(new Recorder({folder, _clip_length, sound_url}, tap));
    Recorder* recorder = recording->recorder.get();
    // Weak, so that the connections below do not keep a removed camera alive.
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(recorder, &Recorder::file_started, this, [this, weak](const QString& path) {
        if (const auto entry = weak.lock())
            emit told(QStringLiteral("Recording %1 to %2").arg(entry->display_name(), path), 8000);
    });
    connect(recorder, &Recorder::failed, this, [this, weak, recorder](const QString& why) {
        const auto entry = weak.lock();
        if (!entry)
            return;
        // A recorder already stopped may still report a failure. It must not end a newer recording
        // of the same camera, so the recorder is compared too.
        const auto it = _recordings.find(entry.get());
        if (it == _recordings.end() || it->second->recorder.get() != recorder)
            return;
        // Read before stop(), which gives the recorder up. The problem is told after it, when the
        // camera no longer counts as recording.
        const QString file = recorder->file();
        stop(*entry);
        emit problem(
            QStringLiteral("Recording stopped"),
            file.isEmpty()
                ? QStringLiteral("The recording of %1 stopped: %2.").arg(entry->display_name(), why)
                : QStringLiteral("The recording of %1 stopped: %2. What was recorded is "
                                 "in %3.")
                      .arg(entry->display_name(), why, file));
    });
    recorder->start_recording();
    _recordings[cam.get()] = std::move(recording);
    if (!_tick.isActive())
        _tick.start();
    // At once, so that the views need not wait a second for the first tick.
    show_times();
    emit changed();
}

void CameraRecording::stop(const CameraEntry& cam)
{
    const auto it = _recordings.find(&cam);
    if (it == _recordings.end())
        return;
    // Out of the map before the wait and the signals: whoever asks meanwhile finds the camera not
    // recording, and a second stop() does nothing.
    std::unique_ptr<Recording> recording = std::move(it->second);
    _recordings.erase(it);
    // The file is finished in the recorder's thread; it is waited for a
    // moment so that what the user asked to keep is whole when told.
    recording->recorder->stop_recording(Recorder::STOP_WAIT_MS);
    const QString file = recording->recorder->file();
    // Only after the recorder has had its time to end, as this worker feeds it until then.
    if (recording->source && recording->source->isRunning())
        recording->source->request_stop();
    // The grid's view and the solo one; either may be missing.
    for (ZoomLabel* view : {cam.label.data(), cam.solo_label.data()})
        if (view)
            view->set_recording({});
    if (!file.isEmpty())
        emit told(QStringLiteral("Recording of %1 kept in %2").arg(cam.display_name(), file), 8000);
    if (_recordings.empty())
        _tick.stop();
    emit changed();
}

void CameraRecording::stop_all()
{
    // The keys are copied first, since stop() erases from the map and would upset a loop over it.
    std::vector<const CameraEntry*> recording;
    for (const auto& [cam, entry] : _recordings)
        recording.push_back(cam);
    for (const CameraEntry* key : recording) {
        // Looked up again, because a listener to the signals of an earlier stop() may have ended
        // this one too.
        const auto it = _recordings.find(key);
        if (it == _recordings.end())
            continue;
        // The lock also keeps the entry alive while stop() uses it.
        if (const auto cam = it->second->cam.lock()) {
            stop(*cam);
        } else {
            // Its camera is gone already: the file is finished all the same.
            std::unique_ptr<Recording> orphan = std::move(it->second);
            _recordings.erase(it);
            orphan->recorder->stop_recording(Recorder::STOP_WAIT_MS);
            if (orphan->source && orphan->source->isRunning())
                orphan->source->request_stop();
        }
    }
    _tick.stop();
}

std::chrono::milliseconds CameraRecording::recorded(const CameraEntry& cam) const
{
    const auto it = _recordings.find(&cam);
    return it == _recordings.end() ? std::chrono::milliseconds(0)
                                   : it->second->recorder->recorded();
}

QString CameraRecording::file(const CameraEntry& cam) const
{
    const auto it = _recordings.find(&cam);
    return it == _recordings.end() ? QString() : it->second->recorder->file();
}

void CameraRecording::follow(CameraStreams& streams)
{
    connect(&streams, &CameraStreams::switched, this,
            [this](const std::shared_ptr<CameraEntry>& cam) {
                // A camera that is not recorded has nothing to move over.
                const auto it = _recordings.find(cam.get());
                if (it == _recordings.end())
                    return;
                // The main stream's packets from where they now come.
                it->second->recorder->take_from(main_stream_tap(cam, *it->second));
            });
}

void CameraRecording::show_times()
{
    for (const auto& [entry, recording] : _recordings) {
        const auto cam = recording->cam.lock();
        if (!cam)
            continue;
        // Whole seconds, cut and not rounded: 59.9 s still shows as 00:59.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(recording->recorder->recorded());
        // The hours appear only once there are some: 75 s gives 01:15, 3725 s gives 1:02:05.
        const QString time =
            QTime(0, 0)
                .addSecs(int(seconds.count()))
                .toString(seconds >= std::chrono::hours(1) ? QStringLiteral("H:mm:ss")
                                                           : QStringLiteral("mm:ss"));
        for (ZoomLabel* view : {cam->label.data(), cam->solo_label.data()})
            if (view)
                view->set_recording(time);
    }
}
