#include "gui/cameradialogs.h"

#include "core/recordingplaces.h"
#include "gui/camerarecording.h"
#include "gui/camerasettings.h"
#include "gui/discoverydialog.h"
#include "gui/mainwindow.h"
#include "gui/recordingdialog.h"
#include "gui/snapshot.h"

#include <QDateTime>
#include <QStatusBar>

CameraDialogs::CameraDialogs(MainWindow& window) : QObject(&window), _window(window) {}

void CameraDialogs::add_camera()
{
    auto* dialog = new CameraSettings(&_window);
    // A camera just seen playing in Test starts at once.
    connect(dialog, &CameraSettings::camera_settings_start, this,
            [this, dialog](const CameraConfig& settings) {
                _window._create_camera_from_settings(settings, dialog->passed_test());
            });
    dialog->exec();
    dialog->deleteLater();
}

void CameraDialogs::discover()
{
    // The dialog stays a child of the window: a run it started may still post
    // to it after it closed.
    auto* dialog = new DiscoveryDialog(&_window);
    std::vector<CameraConfig> known;
    for (const auto& cam : _window.cameras())
        known.push_back(cam->settings);
    dialog->set_known_cameras(known);
    connect(dialog, &DiscoveryDialog::camera_selected, this, [this](const CameraConfig& settings) {
        _window._create_camera_from_settings(settings, false);
    });
    dialog->exec();
}

void CameraDialogs::edit(const std::shared_ptr<CameraEntry>& cam)
{
    auto* dialog = new CameraSettings(&_window, cam->settings);
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(dialog, &CameraSettings::camera_settings_start, this,
            [this, weak, dialog](const CameraConfig& result) {
                const auto entry = weak.lock();
                if (!entry)
                    return;
                _window.on_new(*entry, result);
                if (dialog->passed_test() && !entry->thread->isRunning())
                    _window.start_cam(*entry);
            });
    dialog->exec();
    dialog->deleteLater();
}

void CameraDialogs::snapshot(CameraEntry& cam)
{
    QStatusBar* status = _window.status();
    // The frame of this moment, not one that arrives while the dialog is open.
    const Frame frame = cam.current_frame;
    if (frame.empty()) {
        status->showMessage(QStringLiteral("No frame to save"), 2000);
        return;
    }
    const QString path = _window.ask_snapshot_path(
        snapshot_folder() + QLatin1Char('/') +
        snapshot_file_name(cam.display_name(), QDateTime::currentDateTime()));
    if (path.isEmpty())
        return;
    const QString error = write_snapshot(frame, path);
    if (error.isEmpty())
        status->showMessage(QStringLiteral("Saved: ") + path, 3000);
    else
        status->showMessage(QStringLiteral("Save failed: ") + error, 4000);
}

void CameraDialogs::recording_settings()
{
    CameraRecording& recording = _window.recording();
    RecordingDialog dialog(recording.folder(), recording.clip_minutes(), &_window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The default folder is kept as none, so that it follows the desktop's.
    recording.set_folder(dialog.folder() == recording_places::default_folder() ? QString()
                                                                               : dialog.folder());
    recording.set_clip_minutes(dialog.minutes());
}
