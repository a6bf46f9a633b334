#pragma once

#include "core/cameraconfig.h"
#include "core/camerastore.h"
#include "core/gridgeometry.h"
#include "gui/cameraentry.h"

#include <QMainWindow>
#include <QStyle>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class CameraErrorBox;
class CameraGrid;
class CameraPanel;
class ZoomLabel;
class DockArranger;
class GridPager;
class QMenu;
class QStackedLayout;
class QStatusBar;
class QTimer;

// The program's window: the toolbar and View menu, the status bar, the camera
// list, and the routing of every worker's frames, statuses and errors to the
// camera's views, the status bar and message boxes. The grid page and the
// dock panels are laid out by classes of their own.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `list_file` defaults to the user's cameras.json; `passwords` may be
    // null, and then passwords live in memory only.
    explicit MainWindow(std::unique_ptr<PasswordStore> passwords = nullptr,
                        const QString& list_file = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    static QString build_url(const CameraConfig& record);

    void _create_camera_from_settings(const CameraConfig& settings, bool start_stream = false);
    void load_cameras();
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
    void open_add_dialog();
    void open_discovery_dialog();
    // The whole window on the screen, and back.
    void toggle_full_screen();
    // Every view's stream facts over its picture, or not.
    void set_stream_info_shown(bool shown);
    // Lets the cameras that nobody sees (a panel behind a tab or closed, a
    // camera covered by one shown alone, a minimised window) stop decoding,
    // and the others decode. Done once the events of the moment are handled.
    void update_decoding_soon();
    void update_decoding();
    // Lets each seen camera play the stream that fits its view's size on the
    // screen (see stream_for_view): larger at once, smaller after the hold.
    void choose_streams();
    static constexpr std::chrono::milliseconds STREAM_HOLD{2000};
    // How long a close waits, the window gone, for the desktop's keyring to
    // take the passwords (it may be asking the user).
    static constexpr std::chrono::milliseconds PASSWORD_CLOSE_WAIT{10000};
    bool stream_info_shown() const;
    // Brings every view's stream facts up to date (each second).
    void refresh_stream_facts();
    // One camera alone, filling the screen; closing it returns.
    void show_camera_alone(const std::shared_ptr<CameraEntry>& cam);

    // The controls of one camera, as its dock panel offers them.
    void start_cam(CameraEntry& cam);
    void stop_cam(CameraEntry& cam);
    void snap_cam(CameraEntry& cam);
    void edit_cam(const std::shared_ptr<CameraEntry>& cam);
    void remove_cam(const std::shared_ptr<CameraEntry>& cam);
    void on_new(CameraEntry& cam, const CameraConfig& result);
    // Asks the ONVIF device at the camera's address and `port`, with the
    // record's user and password, and links the record to it ("onvif");
    // the status bar tells how it went.
    void connect_onvif(const std::shared_ptr<CameraEntry>& cam, int port);
    // "Connect ONVIF…": asks for the port, then connects.
    void ask_to_connect_onvif(const std::shared_ptr<CameraEntry>& cam);

    // Asks where a snapshot goes; returns an empty text when cancelled.
    // Replaceable so that tests need not drive the platform's file dialog.
    std::function<QString(const QString& suggested_name)> ask_snapshot_path;
    // Asks, when the list could not be saved at the close, whether to close
    // anyway; false keeps the window open. Replaceable like the above.
    std::function<bool(const QString& error)> ask_close_unsaved;
    // Asks whether to remove the camera of that name. Replaceable like the above.
    std::function<bool(const QString& name)> ask_remove;
    // Asks for the port of the ONVIF device of the camera of that name (80
    // offered); nothing when cancelled. Replaceable like the above.
    std::function<std::optional<int>(const QString& name)> ask_onvif_port;
    // Asks for the name to save a camera's position under; an empty text
    // when cancelled. Replaceable like the above.
    std::function<QString(const QString& name)> ask_preset_name;

    // The camera the Camera menu acts on: the one whose view has (or last
    // had) the keyboard focus; none when there is none.
    std::shared_ptr<CameraEntry> current_camera() const;
    void set_current_camera(const std::shared_ptr<CameraEntry>& cam);
    // The camera's menu (its actions), at `where` on the screen.
    void show_camera_menu(const std::shared_ptr<CameraEntry>& cam, const QPoint& where);
    // Remove, once the user confirmed it.
    void confirm_remove(const std::shared_ptr<CameraEntry>& cam);
    // The Camera menu's actions for the current camera: Start, Stop,
    // Snapshot…, Edit…, Connect ONVIF…, Remove…, Show Alone.
    const QList<QAction*>& camera_actions() const { return _camera_actions; }
    QMenu* camera_menu() const { return _camera_menu; }
    // "Start cameras when Velmora opens".
    QAction* start_on_open_action() const { return _start_on_open_action; }

    // What the window shows, for reading.
    const std::vector<std::shared_ptr<CameraEntry>>& cameras() const { return _cameras; }
    bool is_grid_mode() const { return _is_grid_mode; }
    QStatusBar* status() const { return _status; }
    QStackedLayout* stack() const { return _stack; }
    CameraGrid* grid_panel() const { return _grid_panel; }
    QWidget* dock_panel() const { return _dock_panel; }
    DockArranger* docks() const { return _docks; }
    GridPager* pager() const { return _pager; }
    QMenu* panels_menu() const { return _panels_menu; }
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // An action of the window, its keys live wherever the focus is in it.
    QAction* make_action(const QString& text, const QList<QKeySequence>& keys,
                         const std::function<void()>& run,
                         QStyle::StandardPixmap icon = QStyle::SP_CustomBase);
    void build_actions();
    void build_toolbar();
    void build_menus();
    void update_camera_actions();
    // The window as it was left: place, size, view, cameras that played.
    void restore_window();
    void write_window_settings(const std::vector<int>& playing) const;
    void start_camera(const std::shared_ptr<CameraEntry>& cam);
    void stop_camera(const std::shared_ptr<CameraEntry>& cam);
    void snapshot_camera(const std::shared_ptr<CameraEntry>& cam);
    // The entry of a new camera, with its idle worker, at the list's end.
    std::shared_ptr<CameraEntry> add_entry(const CameraConfig& settings);
    void connect_worker(const std::shared_ptr<CameraEntry>& cam, StreamThread* worker);
    // Plays the stream at `path` for the camera: beside the old one until its
    // first picture, or at once when none is on the screen.
    void switch_stream(const std::shared_ptr<CameraEntry>& cam, const std::string& path, bool up);
    // Cameras about to start open the stream their views want, not the main
    // one first.
    void choose_streams_before_start();
    void wire_panel(const std::shared_ptr<CameraEntry>& cam, CameraPanel* panel);
    void attach_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view);
    // Gives the camera its steering when its record links it to an ONVIF
    // device that can move it (and takes it away when not), on every view.
    void update_ptz(const std::shared_ptr<CameraEntry>& cam);

    // Gives newly added cameras their place in the current view.
    void place_new_cameras();
    // Gives each camera's views a caption that tells it from the others.
    void update_captions();
    // Stops every running worker together, within one STOP_WAIT_MS in all.
    void stop_workers();
    // Makes the window's cameras these records: entries of the same camera
    // stay as they are, the others are added or removed.
    void take_in(const std::vector<CameraConfig>& records);
    // The password store told how the passwords of a save went.
    void passwords_stored(bool stored, const QString& error);
    // The passwords read once the keyring was unlocked, or none.
    void passwords_unlocked(bool read, const std::map<PasswordStore::Key, std::string>& found);
    // Tells the user at start that the list file could not be read.
    void report_unreadable_list(const QString& reason);
    // Tells the user once per run that passwords could not be kept.
    void report_password_store_problem(const std::string& text);

    std::vector<std::shared_ptr<CameraEntry>> _cameras;
    CameraStore _store;
    bool _is_grid_mode = true;
    bool _password_problem_reported = false;
    // The close waits for the password store, the window hidden; then it
    // ends (finish_close).
    bool _closing_for_passwords = false;
    bool _close_finished = false;
    // A save handed passwords to the store, whose outcome is not heard yet.
    bool _password_outcome_due = false;
    QTimer* _password_close_wait = nullptr;
    // The passwords of this run are lost: said on standard output and at the
    // next start.
    void tell_passwords_lost(const QString& text, int cameras);
    void finish_close();
    // The menu, tool and status bars, hidden in full screen.
    void set_bars_shown(bool shown);
    // In full screen, the pointer at the top edge shows the bars.
    void watch_top_edge();
    QTimer* _top_edge_watch = nullptr;
    static constexpr int TOP_EDGE_WATCH_MS = 150;
    static constexpr int TOP_EDGE = 1;
    static constexpr int TOP_EDGE_MARGIN = 24;
    // The cameras whose passwords this run holds, by the names users know.
    std::vector<std::string> cameras_with_passwords() const;
    bool _decoding_update_due = false;
    // Until the window is first shown, nothing of it is hidden from the user
    // either: every camera decodes.
    bool _shown_once = false;
    // Asks the cameras again once the hold of a smaller stream is over.
    QTimer* _stream_hold = nullptr;
    QString _last_save_error;

    QStatusBar* _status = nullptr;
    QStackedLayout* _stack = nullptr;
    CameraGrid* _grid_panel = nullptr;
    QWidget* _dock_panel = nullptr;
    QMenu* _panels_menu = nullptr;
    QMenu* _camera_menu = nullptr;
    QAction* _add_action = nullptr;
    QAction* _discover_action = nullptr;
    QAction* _quit_action = nullptr;
    QAction* _start_all_action = nullptr;
    QAction* _stop_all_action = nullptr;
    QAction* _toggle_mode_action = nullptr;
    QAction* _about_action = nullptr;
    QAction* _full_screen_action = nullptr;
    QAction* _stream_info_action = nullptr;
    QAction* _start_on_open_action = nullptr;
    QList<QAction*> _camera_actions;
    std::weak_ptr<CameraEntry> _current;
    DockArranger* _docks = nullptr;
    GridPager* _pager = nullptr;
    // The page of the grid laid out last.
    GridPage _grid_page;
    CameraErrorBox* _errors = nullptr;
};
