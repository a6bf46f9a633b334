#include "gui/dockarranger.h"

#include "core/configpaths.h"
#include "core/console.h"
#include "core/gridgeometry.h"
#include "gui/cameraentry.h"
#include "gui/camerapanel.h"
#include "view/zoomlabel.h"

#include <QDockWidget>
#include <QFile>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

DockArranger::DockArranger(QMainWindow* window,
                           const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                           QMenu* panels_menu)
    : QObject(window), _window(window), _cameras(cameras), _panels_menu(panels_menu)
{
    _panels_menu->setEnabled(false);
}

void DockArranger::show_panels()
{
    _active = true;
    for (std::size_t i = 0; i < _cameras.size(); ++i)
        create_dock_for_camera(_cameras[i], int(i));
    arrange();
    _dock_state_restored = false;
    restore_docks_if_needed();
    update_panels_menu();
}

void DockArranger::hide_panels()
{
    write_dock_state();
    _active = false;
    for (const auto& cam : _cameras)
        discard_dock(*cam);
    update_panels_menu();
}

QDockWidget* DockArranger::create_dock_for_camera(const std::shared_ptr<CameraEntry>& cam,
                                                  int index)
{
    if (cam->dock)
        return nullptr;
    auto* dock = new QDockWidget(cam->display_name(), _window);
    dock->setObjectName(QStringLiteral("dock_camera_%1").arg(index));
    dock->setAllowedAreas(Qt::AllDockWidgetAreas);
    auto* panel = new CameraPanel(dock);
    dock->setWidget(panel);
    cam->label = panel->view();
    _window->addDockWidget(Qt::RightDockWidgetArea, dock);
    cam->dock = dock;
    cam->dock_container = panel;
    emit panel_created(cam, panel);
    return dock;
}

void DockArranger::add_missing()
{
    bool added = false;
    for (std::size_t i = 0; i < _cameras.size(); ++i)
        added = create_dock_for_camera(_cameras[i], int(i)) || added; // only those without one
    if (added && !fits())
        arrange();
    update_panels_menu();
}

void DockArranger::rebuild_all_docks()
{
    print_console_line("Rebuild all docsk");
    for (const auto& cam : _cameras)
        discard_dock(*cam);
    for (std::size_t i = 0; i < _cameras.size(); ++i)
        create_dock_for_camera(_cameras[i], int(i));
    arrange();
    update_panels_menu();
}

void DockArranger::panel_removed()
{
    for (std::size_t i = 0; i < _cameras.size(); ++i)
        if (_cameras[i]->dock)
            _cameras[i]->dock->setObjectName(QStringLiteral("dock_camera_%1").arg(i));
    update_panels_menu();
}

void DockArranger::discard_dock(CameraEntry& cam)
{
    if (QDockWidget* dock = cam.dock) {
        _window->removeDockWidget(dock);
        // Its name is freed at once for the panels built next; the widget
        // goes when control returns to the event loop (a button of its own
        // may be the caller).
        dock->setObjectName(QString());
        dock->deleteLater();
    }
    cam.dock = nullptr;
    cam.dock_container = nullptr;
}

void DockArranger::restore_docks_if_needed()
{
    if (_dock_state_restored)
        return;
    QFile file(config_paths::dock_state_file());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        print_console_line("Dock restore failed: " + file.errorString().toStdString());
        return;
    }
    const QByteArray state = file.readAll();
    if (!_window->restoreState(state)) {
        print_console_line("Dock restore failed: the saved arrangement is not one this window "
                           "can restore (" +
                           std::to_string(state.size()) + " bytes)");
        return;
    }
    _dock_state_restored = true;
    print_console_line("Dock state restored");
    // A saved arrangement keeps to the same rule as a new one: every panel
    // inside the window and reachable. One saved in a larger window is laid
    // out anew.
    if (!fits())
        arrange();
}

void DockArranger::write_dock_state() const
{
    // A failure to write is ignored: the previous arrangement may stay.
    QSaveFile file(config_paths::dock_state_file());
    if (file.open(QIODevice::WriteOnly) && file.write(_window->saveState()) >= 0)
        file.commit();
}

void DockArranger::keep_fitting()
{
    // A window made smaller than its panels need (leaving full screen or
    // maximised) lays them out anew rather than drawing them over each other.
    if (_active)
        QTimer::singleShot(0, this, [this] {
            if (_active && !fits())
                arrange();
        });
}

std::vector<QDockWidget*> DockArranger::panels() const
{
    std::vector<QDockWidget*> result;
    for (const auto& cam : _cameras)
        if (cam->dock)
            result.push_back(cam->dock);
    return result;
}

void DockArranger::update_panels_menu()
{
    _panels_menu->clear();
    for (QDockWidget* panel : panels())
        _panels_menu->addAction(panel->toggleViewAction());
    _panels_menu->setEnabled(!_panels_menu->isEmpty());
}

void DockArranger::arrange() const
{
    const std::vector<QDockWidget*> panels = this->panels();
    if (panels.empty())
        return;
    const QSize area = available();
    const QSize minimum = panel_minimum(panels);
    const DockGrid grid = dock_grid(int(panels.size()), area.width(), area.height(),
                                    minimum.width(), minimum.height());

    // Every panel goes back into the right area first, one below the other,
    // leaving whatever group it was tabbed or split into.
    for (QDockWidget* panel : panels) {
        panel->setFloating(false);
        _window->addDockWidget(Qt::RightDockWidgetArea, panel, Qt::Vertical);
        if (panel->isHidden())
            panel->show();
    }
    std::vector<QDockWidget*> heads(panels.begin(), panels.begin() + grid.groups);
    // The top panel of each column, side by side; then each column downwards.
    for (int column = 1; column < grid.columns && column < grid.groups; ++column)
        _window->splitDockWidget(heads[std::size_t(column - 1)], heads[std::size_t(column)],
                                 Qt::Horizontal);
    for (int index = grid.columns; index < grid.groups; ++index)
        _window->splitDockWidget(heads[std::size_t(index - grid.columns)],
                                 heads[std::size_t(index)], Qt::Vertical);
    for (std::size_t i = std::size_t(grid.groups); i < panels.size(); ++i)
        _window->tabifyDockWidget(heads[i % std::size_t(grid.groups)], panels[i]);
    // The first panel of each group is the one shown in front.
    for (QDockWidget* head : heads)
        head->raise();
}

bool DockArranger::fits() const
{
    const QSize needed = _window->layout()->minimumSize();
    return needed.width() <= _window->width() && needed.height() <= _window->height();
}

QSize DockArranger::available() const
{
    int height = _window->height();
    if (QWidget* menu = _window->menuWidget(); menu && menu->isVisible())
        height -= menu->sizeHint().height();
    for (QToolBar* bar : _window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible() && _window->toolBarArea(bar) == Qt::TopToolBarArea)
            height -= bar->sizeHint().height();
    if (QStatusBar* status = _window->statusBar(); status && status->isVisible())
        height -= status->sizeHint().height();
    return {_window->width(), std::max(0, height)};
}

QSize DockArranger::panel_minimum(const std::vector<QDockWidget*>& panels)
{
    QSize minimum;
    for (QDockWidget* panel : panels)
        minimum = minimum.expandedTo(panel->minimumSizeHint());
    // Room for the separators between panels and for a tab bar.
    const int separator =
        panels.front()->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent);
    const int tab_bar = panels.front()->fontMetrics().height() + 12;
    return {minimum.width() + separator, minimum.height() + separator + tab_bar};
}
