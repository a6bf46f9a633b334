#pragma once

#include <QObject>
#include <QSize>

#include <memory>
#include <vector>

class CameraPanel;
class QDockWidget;
class QMainWindow;
class QMenu;
struct CameraEntry;

// The dock view's panels: one per camera in the window's right dock area,
// laid out so that every panel's title and buttons lie inside the window,
// uncovered (as many side by side and one above the other as fit, the others
// tabbed onto them), the user's arrangement written at the end and restored
// when it still fits, and the View menu's show/hide toggles.
class DockArranger : public QObject
{
    Q_OBJECT

public:
    // `cameras` is the window's list, read whenever panels are made.
    DockArranger(QMainWindow* window, const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                 QMenu* panels_menu);

    // Into the dock view: a panel for every camera, the default arrangement,
    // then the saved one if there is one.
    void show_panels();
    // Out of it: the arrangement written, every panel discarded.
    void hide_panels();
    bool active() const { return _active; }

    // One panel for the camera at `index`; none (null) if it has one.
    QDockWidget* create_dock_for_camera(const std::shared_ptr<CameraEntry>& cam, int index);
    // Panels for cameras added since; laid out anew if they no longer fit.
    void add_missing();
    void rebuild_all_docks();
    void discard_dock(CameraEntry& cam);

    void restore_docks_if_needed();
    bool dock_state_restored() const { return _dock_state_restored; }
    void write_dock_state() const;

    // The default arrangement of the panels for the window's present size.
    void arrange() const;
    // Whether the panels' present arrangement fits the window: the window's
    // layout needs no more than the window's size, so nothing overlaps.
    bool fits() const;
    // After the window was resized: lays the panels out anew, once the resize
    // has settled, if they no longer fit.
    void keep_fitting();
    // The View menu's toggles, one per panel there is.
    void update_panels_menu();
    // After a camera left: the other panels stay as they are, named by
    // their cameras' new places (the names the saved arrangement goes by).
    void panel_removed();

signals:
    // A new panel, for its view and buttons to be wired to the camera.
    void panel_created(const std::shared_ptr<CameraEntry>& cam, CameraPanel* panel);

private:
    std::vector<QDockWidget*> panels() const;
    // The area the dock panels share: the window less its bars.
    QSize available() const;
    static QSize panel_minimum(const std::vector<QDockWidget*>& panels);

    QMainWindow* _window;
    const std::vector<std::shared_ptr<CameraEntry>>& _cameras;
    QMenu* _panels_menu;
    bool _active = false;
    bool _dock_state_restored = false;
};
