#pragma once

#include "core/cameraconfig.h"
#include "core/gridgeometry.h"
#include "gui/cameradialogs.h"
#include "gui/cameraentry.h"
#include "gui/cameraonvif.h"
#include "gui/camerarecording.h"
#include "gui/cameraroster.h"
#include "gui/camerasound.h"
#include "gui/camerastreams.h"
#include "gui/fullscreenmode.h"
#include "gui/viewwiring.h"
#include "gui/windowactions.h"

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CameraErrorBox;
class CameraGrid;
class CameraPanel;
class ZoomLabel;
class DockArranger;
class GridArranger;
class GridPager;
class QMenu;
class QStackedLayout;
class QStatusBar;
class QTimer;

// The program's window. It lays out the grid page or the dock panels and
// the bars, and wires the parts that own the rest: the cameras as a whole
// (CameraRoster), which stream each plays and which decode (CameraStreams),
// the actions and menus (WindowActions), and the ONVIF links and steering
// (CameraOnvif). The user's actions on one camera start here.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `list_file` defaults to the user's cameras.json; `passwords` may be
    // null, and then passwords live in memory only.
    explicit MainWindow(std::unique_ptr<PasswordStore> passwords = nullptr,
                        const QString& list_file = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    static constexpr std::chrono::milliseconds STREAM_HOLD = CameraStreams::STREAM_HOLD;
    // How long a close waits, the window gone, for the desktop's keyring to
    // take the passwords (it may be asking the user).
    static constexpr std::chrono::milliseconds PASSWORD_CLOSE_WAIT{10000};

    void _create_camera_from_settings(const CameraConfig& settings, bool start_stream = false);
    // False when the list could not be written (the user is told).
    bool save_cameras();
    void relayout_grid();
    // Moves the camera at place `from` of the list to place `to` (the others
    // close up behind it) and saves the new order.
    void move_camera(int from, int to);
    void toggle_view_mode();

    void on_frame(CameraEntry& cam, const Frame& frame);
    void start_all();
    void stop_all();
    void show_about_dialog();
    void open_add_dialog() { _dialogs->add_camera(); }
    void open_discovery_dialog() { _dialogs->discover(); }
    // The whole window on the screen, and back.
    void toggle_full_screen() { _full_screen->toggle(); }
    // Every view's stream facts over its picture, or not.
    void set_stream_info_shown(bool shown);
    bool stream_info_shown() const;
    // Brings every view's stream facts up to date (each second).
    void refresh_stream_facts();
    // One camera alone, filling the screen; closing it returns.
    void show_camera_alone(const std::shared_ptr<CameraEntry>& cam)
    {
        _views->show_camera_alone(cam);
    }

    // The controls of one camera, as its dock panel offers them.
    void start_cam(CameraEntry& cam);
    void stop_cam(CameraEntry& cam);
    void snap_cam(CameraEntry& cam) { _dialogs->snapshot(cam); }
    void edit_cam(const std::shared_ptr<CameraEntry>& cam) { _dialogs->edit(cam); }
    void remove_cam(const std::shared_ptr<CameraEntry>& cam);
    // Remove, once the user confirmed it.
    void confirm_remove(const std::shared_ptr<CameraEntry>& cam);
    void on_new(CameraEntry& cam, const CameraConfig& result);
    void connect_onvif(const std::shared_ptr<CameraEntry>& cam, int port)
    {
        _onvif->connect_onvif(cam, port);
    }

    // Asks where a snapshot goes; returns an empty text when cancelled.
    // Replaceable so that tests need not drive the platform's file dialog.
    std::function<QString(const QString& suggested_name)> ask_snapshot_path;
    // Asks, when the list could not be saved at the close, whether to close
    // anyway; false keeps the window open. Replaceable like the above.
    std::function<bool(const QString& error)> ask_close_unsaved;
    // Asks whether to remove the camera of that name. Replaceable like the above.
    std::function<bool(const QString& name)> ask_remove;

    // The camera the Camera menu acts on (see WindowActions).
    std::shared_ptr<CameraEntry> current_camera() const { return _actions->current_camera(); }
    void set_current_camera(const std::shared_ptr<CameraEntry>& cam)
    {
        _actions->set_current_camera(cam);
    }
    const QList<QAction*>& camera_actions() const { return _actions->camera_actions(); }
    QMenu* camera_menu() const { return _actions->camera_menu(); }
    // "Start cameras when Velmora opens".
    QAction* start_on_open_action() const { return _actions->start_on_open(); }

    // The parts, and what the window shows, for reading.
    const std::vector<std::shared_ptr<CameraEntry>>& cameras() const { return _roster->entries(); }
    CameraRoster& roster() const { return *_roster; }
    CameraStreams& streams() const { return *_streams; }
    CameraOnvif& onvif() const { return *_onvif; }
    CameraSound& sound() const { return *_sound; }
    CameraRecording& recording() const { return *_recording; }
    void record_cam(const std::shared_ptr<CameraEntry>& cam) { _recording->toggle(cam); }
    void open_recordings_folder() { _recording->open_folder(); }
    void open_recording_settings() { _dialogs->recording_settings(); }
    // The program's volume, next to `where` on the screen (the window's top
    // centre by default).
    void open_volume(std::optional<QPoint> where = std::nullopt);
    bool is_grid_mode() const { return _is_grid_mode; }
    QStatusBar* status() const { return _status; }
    QStackedLayout* stack() const { return _stack; }
    CameraGrid* grid_panel() const { return _grid_panel; }
    QWidget* dock_panel() const { return _dock_panel; }
    DockArranger* docks() const { return _docks; }
    GridPager* pager() const { return _pager; }
    QMenu* panels_menu() const { return _actions->panels_menu(); }
    CameraErrorBox* errors() const { return _errors; }

signals:
    // The close has ended, after the passwords were kept or given up: the
    // program may end.
    void close_finished();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The parts' signals, to the bars, boxes and views.
    void wire_roster();
    void wire_streams();
    // The window as it was left: place, size, view, cameras that played.
    void restore_window();
    void write_window_settings(const std::vector<int>& playing) const;
    // Shows a box now, or once the window is up.
    void show_problem(const QString& title, const QString& text);
    // Takes a camera that leaves the list off every view.
    void drop_views(CameraEntry& cam);
    // Gives newly added cameras their place in the current view.
    void place_new_cameras();
    // Gives each camera's views a caption that tells it from the others.
    void update_captions();
    void finish_close();

    CameraRoster* _roster = nullptr;
    CameraStreams* _streams = nullptr;
    CameraOnvif* _onvif = nullptr;
    CameraSound* _sound = nullptr;
    CameraRecording* _recording = nullptr;
    WindowActions* _actions = nullptr;
    FullScreenMode* _full_screen = nullptr;
    CameraDialogs* _dialogs = nullptr;
    ViewWiring* _views = nullptr;
    bool _is_grid_mode = true;
    bool _closing_for_passwords = false;
    bool _close_finished = false;

    QStatusBar* _status = nullptr;
    QStackedLayout* _stack = nullptr;
    CameraGrid* _grid_panel = nullptr;
    QWidget* _dock_panel = nullptr;
    DockArranger* _docks = nullptr;
    GridPager* _pager = nullptr;
    GridArranger* _grid = nullptr;
    CameraErrorBox* _errors = nullptr;
};
