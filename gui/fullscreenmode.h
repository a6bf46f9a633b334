#pragma once

#include <QObject>

class QAction;
class QMainWindow;
class QTimer;

// The window on the whole screen for the pictures: the menu, tool and
// status bars go, and come back when it is left (Escape or the key again),
// or for a while when the pointer touches the top edge of the screen.
class FullScreenMode : public QObject
{
    Q_OBJECT

public:
    // `action` is the checkable action that stands for the mode.
    FullScreenMode(QMainWindow& window, QAction* action);

    void toggle();

private:
    void set_bars_shown(bool shown);
    // In full screen, the pointer at the top edge shows the bars.
    void watch_top_edge();

    static constexpr int TOP_EDGE_WATCH_MS = 150;
    static constexpr int TOP_EDGE = 1;
    static constexpr int TOP_EDGE_MARGIN = 24;

    QMainWindow& _window;
    QAction* _action;
    QTimer* _top_edge_watch;
};
