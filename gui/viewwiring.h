#pragma once

#include "gui/cameraentry.h"

#include <QObject>

#include <memory>

class CameraPanel;
class CameraStreams;
class MainWindow;
class WindowActions;
class ZoomLabel;

// Wires every view of a camera (its grid cell, its dock panel, the camera
// shown alone) to what acts on it: its menu and the Camera menu's current
// camera, its steering, its panel's buttons, and the choice of which cameras
// decode, which follows each view's showing, hiding, size and zoom.
class ViewWiring : public QObject
{
    Q_OBJECT

public:
    ViewWiring(MainWindow& window, WindowActions& actions, CameraStreams& streams);

    // A view made for the camera in the grid or a panel.
    void attach_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view);
    void wire_panel(const std::shared_ptr<CameraEntry>& cam, CameraPanel* panel);
    // One camera alone, filling the screen; closing it returns.
    void show_camera_alone(const std::shared_ptr<CameraEntry>& cam);
    // Every view's speaker and Record button follow its camera's sound and
    // recording.
    void update_sound_controls();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What every view of a camera has: its menu, the current camera, and
    // the decoding's watch.
    // A grid cell's controls show only while it has the focus, as its
    // steering does.
    void wire_view(const std::shared_ptr<CameraEntry>& cam, ZoomLabel* view, bool grid_cell);

    MainWindow& _window;
    WindowActions& _actions;
    CameraStreams& _streams;
};
