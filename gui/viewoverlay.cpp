/*
 * Shows and hides a small plate of buttons over another widget, driven by that widget's own
 * events. The event filter turns pointer movement, resizing and focus changes into reveal() or
 * hide(). Each successful reveal() asks the subclass's place() for a rectangle and restarts one
 * single-shot timer, whose timeout hides the plate or waits again while it is in use.
 */
#include "gui/viewoverlay.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QToolButton>

ViewOverlay::ViewOverlay(QWidget* view, bool needs_focus)
    : QWidget(view), _view(view), _needs_focus(needs_focus)
{
    setAutoFillBackground(false);
    // Light on the dark plate, over the view's own black style.
    setStyleSheet(QStringLiteral(
        "QToolButton { background-color: rgba(45, 45, 45, 210); color: white;"
        " border: 1px solid rgba(255, 255, 255, 90); border-radius: 4px; font-size: 16px; }"
        "QToolButton:hover { background-color: rgba(80, 80, 80, 230); }"
        "QToolButton:pressed, QToolButton:checked { background-color: rgba(120, 120, 120, 240); }"
        "QToolButton:disabled { color: rgba(255, 255, 255, 90); }"
        "QToolButton::menu-indicator { image: none; }"));
    _hide_timer.setSingleShot(true);
    _hide_timer.setInterval(HIDE_MS);
    connect(&_hide_timer, &QTimer::timeout, this, &ViewOverlay::hide_unless_in_use);
    // Hidden explicitly, because a child that was never hidden would appear together with its
    // parent.
    hide();
    // Without tracking, Qt sends move events only while a mouse button is held down.
    _view->setMouseTracking(true);
    _view->installEventFilter(this);
}

void ViewOverlay::reveal()
{
    if (_needs_focus && !_view->hasFocus())
        return;
    const QRect where = place();
    if (where.isEmpty()) {
        hide();
        return;
    }
    setGeometry(where);
    raise();
    show();
    // Starting a running timer begins its wait anew: with a move at 0 ms and another at 1500 ms,
    // the plate is due to hide at 3500 ms, not at 2000 ms.
    _hide_timer.start();
}

bool ViewOverlay::in_use() const
{
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->isDown())
            return true;
    return false;
}

void ViewOverlay::hide_unless_in_use()
{
    // Not while the pointer is on it or it is in use.
    if (underMouse() || in_use()) {
        // The timer is single-shot, so it must be started again here, or a plate that was in use
        // at this moment would stay up until some later event.
        _hide_timer.start();
        return;
    }
    hide();
}

void ViewOverlay::paintEvent(QPaintEvent*)
{
    // A dark plate, so that the buttons stand out on any picture.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 140));
    painter.drawRoundedRect(rect(), 6, 6);
}

bool ViewOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view) {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
            reveal();
            break;
        case QEvent::Resize:
            // A resize only moves a plate that is already showing; it does not bring up a hidden
            // one.
            if (isVisible())
                reveal();
            break;
        case QEvent::FocusIn:
            // Clicked (or tabbed) into while the pointer rests on it.
            if (_view->underMouse())
                reveal();
            break;
        case QEvent::FocusOut:
            // A popup taking the focus, such as a menu, leaves the plate in place; any other loss
            // of focus hides it at once if it depends on the focus.
            if (_needs_focus && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                hide();
            break;
        default:
            break;
        }
    }
    // The events are only observed: the base class returns false, so the view still receives them.
    return QWidget::eventFilter(watched, event);
}
