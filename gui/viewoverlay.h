#pragma once

#include <QTimer>
#include <QWidget>

// Controls drawn over a camera's view on a dark plate: they show while the
// pointer moves over the view (and, with `needs_focus`, only while the view
// has the keyboard focus), hide HIDE_MS after it stopped unless in use, and
// keep to the place their kind chooses, where they fit.
class ViewOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int HIDE_MS = 2000;
    // Between the controls and the view's edges.
    static constexpr int MARGIN = 8;

    ViewOverlay(QWidget* view, bool needs_focus);

    // Shows the controls (where they fit) and starts the wait to hide them.
    void reveal();

protected:
    // Where the controls stand in the view; empty where they do not fit.
    virtual QRect place() const = 0;
    // Whether they are in use (a button held, a menu open): not hidden then.
    virtual bool in_use() const;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Starts the wait to hide them again.
    void keep_shown() { _hide_timer.start(); }

    QWidget* const _view;

private:
    void hide_unless_in_use();

    const bool _needs_focus;
    QTimer _hide_timer;
};
