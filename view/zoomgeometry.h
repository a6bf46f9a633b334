#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>

#include <optional>

// The arithmetic of the zoomable view, free of any widget: zoom, pan offsets,
// fit, and which part of the scaled picture the view shows. Sizes of the
// picture are optional: no picture is not the same as an empty one.
class ZoomGeometry
{
public:
    static constexpr double STEP_UP = 1.15;
    static constexpr double STEP_DOWN = 0.8695652173913044;
    static constexpr double MIN_ZOOM = 0.2;
    static constexpr double MAX_ZOOM = 10.0;

    // What to show: the whole picture unscaled, nothing, or the part `visible`
    // of the picture scaled to `scaled`.
    struct Plan {
        enum class Kind { Nothing, Unscaled, Scaled } kind = Kind::Nothing;
        QSize scaled;
        QRect visible; // in pixels of the scaled picture
    };

    double zoom() const { return _zoom; }
    int offset_x() const { return _offset_x; }
    int offset_y() const { return _offset_y; }
    bool user_zoomed() const { return _user_zoomed; }
    bool dragging() const { return _dragging; }

    static double fit_zoom(std::optional<QSize> picture, QSize view);
    // Whether a left drag has anything to pan: the zoomed picture is larger
    // than the view in at least one direction.
    bool can_pan(std::optional<QSize> picture, QSize view) const;
    static Plan plan(std::optional<QSize> picture, double zoom, int offset_x, int offset_y,
                     QSize view);
    Plan plan(std::optional<QSize> picture, QSize view) const
    {
        return plan(picture, _zoom, _offset_x, _offset_y, view);
    }

    // Each returns true when the view must render anew.
    bool present(std::optional<QSize> picture, bool fit, QSize view);
    bool wheel(int delta, QPointF cursor, std::optional<QSize> picture, QSize view);
    bool press_left(QPoint cursor);
    bool press_right();
    bool move(QPoint cursor, std::optional<QSize> picture, QSize view);
    void release();
    // Back to fit; shown with the next rendering.
    void double_click(std::optional<QSize> picture, QSize view);
    // Re-fits while following fit; shown with the next rendering.
    void resized(std::optional<QSize> picture, QSize view);
    // The same scene now comes `after` pixels large instead of `before` (a
    // camera switched streams): the view keeps what it shows. Followed fit
    // fits again; a zoomed view keeps the picture's size on the screen, so
    // its offsets hold.
    void picture_resized(QSize before, QSize after, QSize view);

private:
    double _zoom = 1.0;
    int _offset_x = 0;
    int _offset_y = 0;
    bool _dragging = false;
    std::optional<QPoint> _last_pos;
    bool _user_zoomed = false;
};
