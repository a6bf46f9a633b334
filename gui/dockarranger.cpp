#include "gui/dockarranger.h"

#include "core/gridgeometry.h"

#include <QDockWidget>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <algorithm>

void DockArranger::arrange(const std::vector<QDockWidget*>& panels) const
{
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
