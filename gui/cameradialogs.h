#pragma once

#include "gui/cameraentry.h"

#include <QObject>

#include <memory>

class MainWindow;

// The dialogs the user opens on the cameras: Add Camera, Discover Cameras,
// a camera's Edit, and where its snapshot goes. Each hands its result to
// the window.
class CameraDialogs : public QObject
{
    Q_OBJECT

public:
    explicit CameraDialogs(MainWindow& window);

    void add_camera();
    void discover();
    void edit(const std::shared_ptr<CameraEntry>& cam);
    // Saves the camera's picture of this moment where the user says.
    void snapshot(CameraEntry& cam);
    // View > Recording…: the recordings' folder and length.
    void recording_settings();

private:
    MainWindow& _window;
};
