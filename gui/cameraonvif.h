#pragma once

#include "gui/cameraentry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Links cameras to their ONVIF devices and gives the ones that can move
// their steering (CameraPtz) on every view.
class CameraOnvif : public QObject
{
    Q_OBJECT

public:
    // `window` parents the questions asked of the user.
    explicit CameraOnvif(QWidget* window);

    // Gives the camera its steering when its record links it to an ONVIF
    // device that can move it (and takes it away when not), on every view.
    void update_ptz(const std::shared_ptr<CameraEntry>& cam);
    // Asks the ONVIF device at the camera's address and `port`, with the
    // record's user and password, and links the record to it ("onvif").
    void connect_onvif(const std::shared_ptr<CameraEntry>& cam, int port);
    // "Connect ONVIF…": asks for the port, then connects.
    void ask_to_connect_onvif(const std::shared_ptr<CameraEntry>& cam);

    // Asks for the port of the ONVIF device of the camera of that name (80
    // offered); nothing when cancelled. Replaceable so that tests need not
    // drive a dialog.
    std::function<std::optional<int>(const QString& name)> ask_onvif_port;
    // Asks for the name to save a camera's position under; an empty text
    // when cancelled. Replaceable like the above.
    std::function<QString(const QString& name)> ask_preset_name;

signals:
    // How it went, for the status bar.
    void told(const QString& text, int ms);
    // The camera's record was linked: the list is to be saved.
    void linked(const std::shared_ptr<CameraEntry>& cam);
};
