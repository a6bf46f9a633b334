#pragma once

#include "gui/cameraentry.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QStyle>

#include <functional>
#include <memory>
#include <vector>

class MainWindow;
class QAction;
class QMenu;
class QPoint;

// The window's actions, toolbar and menus, and the camera they act on: the
// one whose view has (or last had) the keyboard focus.
class WindowActions : public QObject
{
    Q_OBJECT

public:
    WindowActions(MainWindow& window, const std::vector<std::shared_ptr<CameraEntry>>& cameras);

    // The toolbar and the menus; `add_page_items` puts the grid's page
    // choices into the View menu, where they belong.
    void build(const std::function<void(QMenu* view_menu)>& add_page_items);

    std::shared_ptr<CameraEntry> current_camera() const;
    void set_current_camera(const std::shared_ptr<CameraEntry>& cam);
    // Enables the camera actions while there is a current camera.
    void update_camera_actions();
    // The camera's menu (its actions), at `where` on the screen.
    void show_camera_menu(const std::shared_ptr<CameraEntry>& cam, const QPoint& where);

    // The Camera menu's actions for the current camera: Start, Stop, Sound,
    // Record, Snapshot…, Edit…, Connect ONVIF…, Remove…, Show Alone.
    const QList<QAction*>& camera_actions() const { return _camera_actions; }
    QMenu* camera_menu() const { return _camera_menu; }
    QMenu* panels_menu() const { return _panels_menu; }
    QAction* start_on_open() const { return _start_on_open; }
    QAction* full_screen() const { return _full_screen; }
    QAction* stream_info() const { return _stream_info; }
    QAction* sound() const { return _sound; }

private:
    // An action of the window, its keys live wherever the focus is in it.
    QAction* make_action(const QString& text, const QList<QKeySequence>& keys,
                         const std::function<void()>& run,
                         QStyle::StandardPixmap icon = QStyle::SP_CustomBase);
    void build_actions();
    void build_toolbar();
    void build_menus(const std::function<void(QMenu* view_menu)>& add_page_items);

    MainWindow& _window;
    const std::vector<std::shared_ptr<CameraEntry>>& _cameras;
    std::weak_ptr<CameraEntry> _current;
    QMenu* _camera_menu = nullptr;
    QMenu* _panels_menu = nullptr;
    QAction* _add = nullptr;
    QAction* _discover = nullptr;
    QAction* _quit = nullptr;
    QAction* _start_all = nullptr;
    QAction* _stop_all = nullptr;
    QAction* _toggle_mode = nullptr;
    QAction* _about = nullptr;
    QAction* _full_screen = nullptr;
    QAction* _stream_info = nullptr;
    QAction* _start_on_open = nullptr;
    QAction* _sound = nullptr;
    QAction* _volume = nullptr;
    QAction* _record = nullptr;
    QAction* _recordings_folder = nullptr;
    QAction* _recording_settings = nullptr;
    QList<QAction*> _camera_actions;
};
