#include "view/zoomlabel.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ZoomLabel::ZoomLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(200, 150);
    setStyleSheet(QStringLiteral("background-color: black;"));
    // The shown pixmap follows the view's size, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAccessibleName(QStringLiteral("Camera view"));
    // Reachable by Tab and by a click, so that its keys work.
    setFocusPolicy(Qt::StrongFocus);
}

void ZoomLabel::set_state(const QString& text, bool stale)
{
    if (text == _state_text && stale == _stale)
        return;
    _state_text = text;
    _stale = stale;
    setAccessibleDescription(text);
    update();
}

void ZoomLabel::set_caption(const QString& caption)
{
    if (caption == _caption)
        return;
    _caption = caption;
    setAccessibleName(caption.isEmpty() ? QStringLiteral("Camera view")
                                        : QStringLiteral("Camera view ") + caption);
    update();
}

void ZoomLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!_stale && _state_text.isEmpty() && _caption.isEmpty())
        return;
    QPainter painter(this);
    if (_stale)
        painter.fillRect(rect(), QColor(0, 0, 0, 150));
    const QFontMetrics metrics(font());
    const int pad = 4;
    auto draw_tag = [&](const QString& text, QRect box) {
        painter.fillRect(box, QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, text);
    };
    if (!_state_text.isEmpty()) {
        const QString text = metrics.elidedText(_state_text, Qt::ElideRight, width() - 4 * pad);
        QRect box(0, 0, metrics.horizontalAdvance(text) + 4 * pad, metrics.height() + 2 * pad);
        box.moveCenter(rect().center());
        draw_tag(text, box);
    }
    if (!_caption.isEmpty()) {
        const QString text = metrics.elidedText(_caption, Qt::ElideRight, width() - 4 * pad);
        const QRect box(pad, height() - metrics.height() - 3 * pad,
                        metrics.horizontalAdvance(text) + 2 * pad, metrics.height() + 2 * pad);
        draw_tag(text, box);
    }
}

void ZoomLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_F) {
        emit solo_requested();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ZoomLabel::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click means actual size; the menu comes from the keyboard.
    if (event->reason() == QContextMenuEvent::Mouse)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show Alone"), this, &ZoomLabel::solo_requested);
    menu.exec(mapToGlobal(rect().center()));
}

std::optional<QSize> ZoomLabel::picture_size() const
{
    if (!_pixmap)
        return std::nullopt;
    return _pixmap->size();
}

void ZoomLabel::present_pixmap(const QPixmap& pixmap, bool fit)
{
    _pixmap = pixmap;
    _geometry.present(picture_size(), fit, size());
    render();
}

double ZoomLabel::_compute_fit_zoom() const
{
    return ZoomGeometry::fit_zoom(picture_size(), size());
}

QPixmap ZoomLabel::_scaled_pixmap() const
{
    const ZoomGeometry::Plan plan = _geometry.plan(picture_size(), size());
    switch (plan.kind) {
    case ZoomGeometry::Plan::Kind::Nothing:
        return QPixmap();
    case ZoomGeometry::Plan::Kind::Unscaled:
        return *_pixmap;
    case ZoomGeometry::Plan::Kind::Scaled:
        break;
    }
    const QPixmap& picture = *_pixmap;
    if (plan.scaled == picture.size() && plan.visible == picture.rect())
        return picture;
    // Only the visible part is scaled: nearest-pixel sampling of the matching
    // source rectangle gives the same pixels as scaling the whole picture and
    // cutting, at a cost that does not grow with the zoom.
    const double sx = double(picture.width()) / plan.scaled.width();
    const double sy = double(picture.height()) / plan.scaled.height();
    const QRectF source(plan.visible.x() * sx, plan.visible.y() * sy, plan.visible.width() * sx,
                        plan.visible.height() * sy);
    QPixmap shown(plan.visible.size());
    QPainter painter(&shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawPixmap(QRectF(QPointF(0, 0), QSizeF(plan.visible.size())), picture, source);
    return shown;
}

void ZoomLabel::render()
{
    setPixmap(_scaled_pixmap());
}

void ZoomLabel::wheelEvent(QWheelEvent* event)
{
    if (_geometry.wheel(event->angleDelta().y(), event->position(), picture_size(), size()))
        render();
}

void ZoomLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        _geometry.press_left(event->position().toPoint());
    else if (event->button() == Qt::RightButton && _geometry.press_right())
        render();
}

void ZoomLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (_geometry.move(event->position().toPoint(), picture_size(), size()))
        render();
}

void ZoomLabel::mouseReleaseEvent(QMouseEvent*)
{
    _geometry.release();
}

void ZoomLabel::mouseDoubleClickEvent(QMouseEvent*)
{
    _geometry.double_click(picture_size(), size());
    update();
}

void ZoomLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _geometry.resized(picture_size(), size());
    // A picture that follows fit is shown fitted to the new size at once,
    // also while its camera is stopped and no new picture comes.
    if (_pixmap && !_geometry.user_zoomed())
        render();
}
