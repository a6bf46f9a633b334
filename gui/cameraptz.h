#pragma once

#include "core/onviflink.h"
#include "core/ptzsteering.h"
#include "gui/ptzcontrol.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <vector>

class PtzOverlay;
class ZoomLabel;

// Steering one camera from its views: the overlay on each, the keys of a
// focused one (arrows held to pan and tilt, + and - to zoom, Home, 1 to 9
// for the first nine presets), one move per press and one stop per release.
class CameraPtz : public QObject
{
    Q_OBJECT
public:
    CameraPtz(const OnvifLink& link, const OnvifLogin& login, QObject* parent = nullptr);
    // A camera still moving (a key held while its camera is removed or the
    // window closes) is stopped.
    ~CameraPtz() override;

    // Steers from `view` too; with `needs_focus` (a grid cell) its overlay
    // shows only while the view has the focus.
    void attach(ZoomLabel* view, bool needs_focus);
    PtzControl& control() { return _control; }
    // Whether it steers the device at `link` with `login`.
    bool reaches(const OnvifLink& link, const OnvifLogin& login) const;
    PtzOverlay* overlay_of(const ZoomLabel* view) const;

signals:
    // What failed, for the status bar: "move", "stop", ... and why.
    void failed(const QString& what, const QString& why);
    // Asks for a name to save the camera's position under.
    void save_preset_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // A key's release followed this soon by its press again is the X
    // server's auto-repeat, which it does not always mark as one.
    static constexpr int REPEAT_GAP_MS = 60;

private:
    void send(const std::optional<PtzCommand>& command);
    void show_presets();
    // Sends the release that waited to see whether it was a repeat.
    void release_now();

    OnvifLink _link;
    OnvifLogin _login;
    PtzControl _control;
    PtzSteering _steering;
    std::vector<QPointer<PtzOverlay>> _overlays;
    QTimer _release_wait;
    int _released_key = 0; // the key whose release waits, or 0
};
