#include "zoomlabel.h"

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
}
