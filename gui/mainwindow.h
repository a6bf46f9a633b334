#pragma once

#include "core/cameraconfig.h"
#include "gui/cameraentry.h"
#include "core/cameralistfile.h"
#include "core/passwordstore.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QGridLayout;
class QLabel;
class QMenu;
class QStackedLayout;
class QStatusBar;
class ZoomLabel;

// The program's window: toolbar, status bar, the camera list and its file,
// the automatic grid, and the routing of every worker's frames, statuses and
// errors to the camera's view, the status bar and message boxes.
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

    void on_frame(CameraEntry& cam, const Frame& frame);
    void on_first_frame(CameraEntry& cam);
    void on_error(CameraEntry& cam, const QString& text);
    void on_status(CameraEntry& cam, const QString& text);

    void start_all();
    void stop_all();
    void show_about_dialog();
    void open_add_dialog();
    void open_discovery_dialog();

    // The dock view and the per-camera controls of its panels.
    void toggle_view_mode();
    QDockWidget* create_dock_for_camera(const std::shared_ptr<CameraEntry>& cam, int index);
    void restore_docks_if_needed();
    void rebuild_all_docks();
    void start_cam(CameraEntry& cam);
    void stop_cam(CameraEntry& cam);
    void snap_cam(CameraEntry& cam);
    void edit_cam(const std::shared_ptr<CameraEntry>& cam);
    void remove_cam(const std::shared_ptr<CameraEntry>& cam);
    void on_new(CameraEntry& cam, const CameraConfig& result);

    // Asks where a snapshot goes; returns an empty text when cancelled.
    // Replaceable so that tests need not drive the platform's file dialog.
    std::function<QString(const QString& suggested_name)> ask_snapshot_path;
    // Asks, when the list could not be saved at the close, whether to close
    // anyway; false keeps the window open. Replaceable like the above.
    std::function<bool(const QString& error)> ask_close_unsaved;

    // The whole window on the screen, and back.
    void toggle_full_screen();
    // One camera alone, filling the screen; closing it returns.
    void show_camera_alone(const std::shared_ptr<CameraEntry>& cam);
    // The panels' show/hide toggles, as the View menu offers them.
    QMenu* view_menu = nullptr;
    QMenu* panels_menu = nullptr;
    // The text that an empty grid shows.
    QLabel* empty_hint = nullptr;
    static constexpr const char* EMPTY_HINT_TEXT =
        "No cameras yet.\nUse \"Add Camera\" to enter one, or \"Discover Cameras\" to find "
        "cameras on your network.";

    // The text that stands for the camera in status and error texts.
    static QString ip_text(const CameraEntry& cam);

    std::vector<std::shared_ptr<CameraEntry>> cameras;
    bool is_grid_mode = true;
    bool _dock_state_restored = false;

    QStatusBar* status = nullptr;
    QWidget* main_central = nullptr;
    QStackedLayout* stack = nullptr;
    QWidget* grid_panel = nullptr;
    QGridLayout* grid_layout = nullptr;
    QWidget* dock_panel = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_toolbar();
    void build_menus();
    // Stops every running worker together, within one STOP_WAIT_MS in all.
    void stop_workers();
    // A new view of the camera: its picture at once (fitted) and its state.
    void attach_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view);
    void show_state(CameraEntry& cam);
    void arrange_docks();
    std::vector<QDockWidget*> panels() const;
    void update_panels_menu();
    // Steps shared by adding and loading: the entry with its idle worker.
    std::shared_ptr<CameraEntry> add_entry(const CameraConfig& settings);
    // Gives newly added cameras their place in the current view.
    void place_new_camera();
    static QString entry_url(const CameraEntry& cam);
    void connect_worker(const std::shared_ptr<CameraEntry>& cam);
    std::vector<const CameraConfig*> records() const;
    void write_dock_state();
    void discard_dock(CameraEntry& cam);
    void start_or_resume(CameraEntry& cam);
    // Tells the user once per run that passwords could not be kept.
    void report_password_store_problem(const QString& text);

    CameraListFile _list_file;
    std::unique_ptr<PasswordStore> _password_store;
    bool _password_problem_reported = false;
    QString _last_save_error;
    QAction* _full_screen_action = nullptr;
};
