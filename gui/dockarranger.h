#pragma once

#include <QSize>

#include <vector>

class QDockWidget;
class QMainWindow;

// Lays the camera panels out in a window's right dock area so that every
// panel's title and buttons lie inside the window, uncovered: as many panels
// side by side and one above the other as fit, the others tabbed onto them.
class DockArranger
{
public:
    explicit DockArranger(QMainWindow* window) : _window(window) {}

    // The default arrangement of `panels`, in list order, for the window's
    // present size.
    void arrange(const std::vector<QDockWidget*>& panels) const;

    // Whether the panels' present arrangement fits the window: the window's
    // layout needs no more than the window's size, so nothing overlaps.
    bool fits() const;

private:
    // The area the dock panels share: the window less its bars.
    QSize available() const;
    static QSize panel_minimum(const std::vector<QDockWidget*>& panels);

    QMainWindow* _window;
};
