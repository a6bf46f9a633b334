#pragma once

#include "gui/viewoverlay.h"

#include <QPoint>
#include <QTimer>

class QToolButton;

// The controls every camera's view has, in its upper right corner: the
// speaker ("Sound"), which turns the camera's sound on and off, and held
// down opens the volume; and "Record", which records the camera.
class ViewControls : public ViewOverlay
{
    Q_OBJECT
public:
    // A press this long is a hold: the volume, not a toggle.
    static constexpr int HOLD_MS = 500;

    ViewControls(QWidget* view, bool needs_focus);

    QToolButton* sound_button() const { return _sound; }
    QToolButton* record_button() const { return _record; }
    void set_recording(bool on);
    // The speaker's state: on or off, and whether the camera sends sound
    // (`why_not` its tool tip where not).
    void set_sound(bool on, bool usable, const QString& why_not);

signals:
    void sound_clicked();
    void record_clicked();
    // The speaker was held: the volume, next to it (`where` on the screen).
    void volume_asked(const QPoint& where);

protected:
    QRect place() const override;

private:
    QToolButton* _sound = nullptr;
    QToolButton* _record = nullptr;
    QTimer _hold;
    bool _held = false;
};
