/*
 * Turns mouse and resize events into one zoom factor and one offset, which plan() later reads to
 * choose the part to draw. Offsets count pixels of the scaled picture from its top left corner, so
 * they mean something only together with the current zoom. A wheel turn sets _user_zoomed, and
 * from then on size changes leave the zoom to the user until a double click clears it.
 */
#include "view/zoomgeometry.h"

#include <algorithm>
#include <cmath>

namespace
{

// Clamps an offset so that the shown part stays inside the scaled extent.
int clamp_offset(int offset, double scaled_extent, int view_extent)
{
    // std::clamp needs its upper bound to be no less than the lower one, so a picture that fits
    // takes the other path and gets offset 0.
    if (scaled_extent > view_extent)
        return std::clamp(offset, 0, int(scaled_extent - view_extent));
    return 0;
}

} // namespace

double ZoomGeometry::fit_zoom(std::optional<QSize> picture, QSize view)
{
    if (!picture || picture->width() <= 0 || picture->height() <= 0 || view.width() <= 0 ||
        view.height() <= 0)
        return 1.0;
    // The tighter direction decides, so the whole picture fits: 1920x1080 in 960x600 gives
    // min(0.5, 0.556) = 0.5.
    return std::min(double(view.width()) / picture->width(),
                    double(view.height()) / picture->height());
}

ZoomGeometry::Plan ZoomGeometry::plan(std::optional<QSize> picture, double zoom, int offset_x,
                                      int offset_y, QSize view)
{
    Plan result;
    if (!picture)
        return result;
    const int sw = int(picture->width() * zoom);
    const int sh = int(picture->height() * zoom);
    // An empty picture, or a zoom that truncates a side to 0, leaves nothing to scale.
    if (sw <= 0 || sh <= 0) {
        result.kind = Plan::Kind::Unscaled;
        return result;
    }
    result.kind = Plan::Kind::Scaled;
    result.scaled = picture->scaled(sw, sh, Qt::KeepAspectRatio);
    // Clamped against the size Qt returned, not sw and sh, since keeping the aspect ratio may make
    // a side smaller.
    const int x = result.scaled.width() > view.width()
                      ? std::clamp(offset_x, 0, result.scaled.width() - view.width())
                      : 0;
    const int y = result.scaled.height() > view.height()
                      ? std::clamp(offset_y, 0, result.scaled.height() - view.height())
                      : 0;
    const QRect wanted(x, y, view.width(), view.height());
    // The intersection trims the view's rectangle where the picture is smaller: 800x450 in a view
    // of 800x600 yields 800x450.
    result.visible = wanted.isEmpty() ? QRect(QPoint(0, 0), result.scaled)
                                      : wanted & QRect(QPoint(0, 0), result.scaled);
    return result;
}

bool ZoomGeometry::present(std::optional<QSize> picture, bool fit, QSize view)
{
    if (fit)
        _zoom = fit_zoom(picture, view);
    return true;
}

// Keeps the picture point under the cursor in place. Its position is taken as a fraction of the
// old scaled size, then the offset is solved for the new size. With a width of 1000, a view of
// 500, zoom 0.5 and the cursor at 250, rx is 0.5; one step up makes the width 575 and the offset
// trunc(287.5 - 250) = 37.
bool ZoomGeometry::wheel(int delta, QPointF cursor, std::optional<QSize> picture, QSize view)
{
    if (delta == 0 || !picture)
        return false;
    const double factor = delta > 0 ? STEP_UP : STEP_DOWN;
    const double z0 = _zoom;
    const double z1 = std::clamp(z0 * factor, MIN_ZOOM, MAX_ZOOM);
    const double pw = picture->width();
    const double ph = picture->height();
    const int lw = std::max(1, view.width());
    const int lh = std::max(1, view.height());

    const double cw = pw * z0;
    const double ch = ph * z0;
    // A picture smaller than the view stands in its middle: the bars beside
    // it are no part of it.
    auto margin = [](double shown, int room) { return shown < room ? (room - shown) / 2.0 : 0.0; };
    double rx = 0.5;
    double ry = 0.5;
    if (cw != 0 && ch != 0) {
        rx = (_offset_x + cursor.x() - margin(cw, lw)) / cw;
        ry = (_offset_y + cursor.y() - margin(ch, lh)) / ch;
    }
    const double nw = pw * z1;
    const double nh = ph * z1;
    const int new_x = int(std::trunc(rx * nw - (cursor.x() - margin(nw, lw))));
    const int new_y = int(std::trunc(ry * nh - (cursor.y() - margin(nh, lh))));

    _zoom = z1;
    _offset_x = clamp_offset(new_x, nw, lw);
    _offset_y = clamp_offset(new_y, nh, lh);
    _user_zoomed = true;
    return true;
}

bool ZoomGeometry::press_left(QPoint cursor)
{
    _dragging = true;
    _last_pos = cursor;
    return false;
}

bool ZoomGeometry::press_right()
{
    _zoom = 1.0;
    _offset_x = 0;
    _offset_y = 0;
    return true;
}

// Moves by the distance since the last event, not since the press, so after pulling against an
// edge the picture follows as soon as the pointer turns back.
bool ZoomGeometry::move(QPoint cursor, std::optional<QSize> picture, QSize view)
{
    if (!_dragging || !picture)
        return false;
    const QPoint last = _last_pos.value_or(cursor);
    const int dx = cursor.x() - last.x();
    const int dy = cursor.y() - last.y();
    _last_pos = cursor;
    _offset_x = std::max(0, _offset_x - dx);
    _offset_y = std::max(0, _offset_y - dy);
    _offset_x = clamp_offset(_offset_x, picture->width() * _zoom, std::max(1, view.width()));
    _offset_y = clamp_offset(_offset_y, picture->height() * _zoom, std::max(1, view.height()));
    return true;
}

bool ZoomGeometry::can_pan(std::optional<QSize> picture, QSize view) const
{
    if (!picture)
        return false;
    // Half a pixel of slack: a fitted picture rounds to the view's size.
    return picture->width() * _zoom > view.width() + 0.5 ||
           picture->height() * _zoom > view.height() + 0.5;
}

void ZoomGeometry::release()
{
    _dragging = false;
}

void ZoomGeometry::double_click(std::optional<QSize> picture, QSize view)
{
    _user_zoomed = false;
    _zoom = fit_zoom(picture, view);
    _offset_x = 0;
    _offset_y = 0;
}

void ZoomGeometry::resized(std::optional<QSize> picture, QSize view)
{
    if (!picture || _user_zoomed)
        return;
    _zoom = fit_zoom(picture, view);
    _offset_x = 0;
    _offset_y = 0;
}

void ZoomGeometry::picture_resized(QSize before, QSize after, QSize view)
{
    if (before.isEmpty() || after.isEmpty() || before == after)
        return;
    if (_user_zoomed) {
        // Zoom times width stays constant: going from 1920 to 640 wide turns 0.5 into 1.5, 960
        // pixels both times.
        _zoom *= double(before.width()) / after.width();
        return;
    }
    _zoom = fit_zoom(after, view);
    _offset_x = 0;
    _offset_y = 0;
}
