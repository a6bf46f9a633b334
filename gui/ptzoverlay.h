#pragma once

#include "core/ptzsteering.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>

class QMenu;
class QToolButton;

// The steering controls over a view of a camera that can be moved: eight
// direction arrows around Home, zoom in and out, and the Presets menu. They
// show while the pointer moves over the view (and, with `needs_focus`, only
// while the view has the keyboard focus), hide after PTZ_OVERLAY_HIDE_MS
// without movement, and keep to the view's lower right corner, never over
// its centre: a view too small for that shows none.
class PtzOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PTZ_OVERLAY_HIDE_MS = 2000;

    PtzOverlay(QWidget* view, bool needs_focus);
    ~PtzOverlay() override;

    // The names of the device's presets, in its order.
    void set_presets(const QStringList& names);
    // Shows the controls (when they fit) and starts the wait to hide them.
    void reveal();
    QToolButton* button(const QString& accessible_name) const;

signals:
    // A direction button held down, and let go: bit 1 << PtzSteering's
    // Direction for each of its directions (two for a diagonal).
    void directions_pressed(unsigned directions);
    void directions_released(unsigned directions);
    void home_clicked();
    void preset_chosen(int index);
    void save_preset_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where the controls stand in the view; empty when they would cover its
    // centre.
    QRect place() const;
    void hide_unless_in_use();

    QWidget* _view;
    bool _needs_focus;
    QTimer _hide_timer;
    QToolButton* _presets_button = nullptr;
    std::unique_ptr<QMenu> _presets_menu;
    QStringList _preset_names;
};
