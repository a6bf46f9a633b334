#pragma once

#include "core/ptzsteering.h"
#include "gui/viewoverlay.h"

#include <QStringList>

#include <memory>

class QMenu;
class QToolButton;

// The steering controls over a view of a camera that can be moved: eight
// direction arrows around Home, zoom in and out, and the Presets menu, in
// the view's lower right corner, never over its centre: a view too small for
// that shows none.
class PtzOverlay : public ViewOverlay
{
    Q_OBJECT
public:
    static constexpr int PTZ_OVERLAY_HIDE_MS = HIDE_MS;

    PtzOverlay(QWidget* view, bool needs_focus);
    ~PtzOverlay() override;

    // The names of the device's presets, in its order.
    void set_presets(const QStringList& names);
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
    QRect place() const override;
    bool in_use() const override;

private:
    QToolButton* _presets_button = nullptr;
    std::unique_ptr<QMenu> _presets_menu;
    QStringList _preset_names;
};
