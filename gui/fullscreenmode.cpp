/*
 * Switches the window in and out of full screen and hides its bars while it is there. toggle()
 * flips the state and starts or stops a timer, whose ticks poll the cursor and show or hide the
 * bars. The menu bar's visibility is the record of which of the two was done last.
 */
#include "gui/fullscreenmode.h"

#include <QAction>
#include <QCursor>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

FullScreenMode::FullScreenMode(QMainWindow& window, QAction* action)
    : QObject(&window), _window(window), _action(action), _top_edge_watch(new QTimer(this))
{
    _top_edge_watch->setInterval(TOP_EDGE_WATCH_MS);
    connect(_top_edge_watch, &QTimer::timeout, this, &FullScreenMode::watch_top_edge);
}

void FullScreenMode::toggle()
{
    // Only the full-screen flag changes: a maximised window is maximised
    // again when it leaves full screen, a normal one has its size again.
    _window.setWindowState(_window.windowState() ^ Qt::WindowFullScreen);
    _window.show();
    // Read back from the window, so that action, bars and timer follow the state it really has.
    const bool full = _window.isFullScreen();
    _action->setChecked(full);
    set_bars_shown(!full);
    if (full)
        _top_edge_watch->start();
    else
        _top_edge_watch->stop();
}

void FullScreenMode::set_bars_shown(bool shown)
{
    _window.menuBar()->setVisible(shown);
    for (QToolBar* bar : _window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        bar->setVisible(shown);
    _window.statusBar()->setVisible(shown);
}

void FullScreenMode::watch_top_edge()
{
    if (!_window.isFullScreen()) {
        _top_edge_watch->stop();
        return;
    }
    // The cursor may be on a screen above, where y is negative and would pass the edge test by
    // itself; hence the rectangle check.
    const QPoint at = _window.mapFromGlobal(QCursor::pos());
    const bool inside = _window.rect().contains(at);
    if (!_window.menuBar()->isVisible()) {
        if (inside && at.y() <= TOP_EDGE)
            set_bars_shown(true);
        return;
    }
    // Shown for the pointer: gone again once it leaves the bars.
    int bars_bottom = _window.menuBar()->geometry().bottom();
    for (QToolBar* bar : _window.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            bars_bottom = std::max(bars_bottom, bar->geometry().bottom());
    // With bars that end at y = 60 they stay up to y = 84 and go at 85, so a pointer slipping just
    // below them does not make them flicker.
    if (!inside || at.y() > bars_bottom + TOP_EDGE_MARGIN)
        set_bars_shown(false);
}
