#pragma once

#include "core/planarpicture.h"
#include "view/overlaytag.h"
#include "view/pictureconverter.h"
#include "view/zoomgeometry.h"

#include <opencv2/core.hpp>

#include <QImage>
#include <QLabel>
#include <QPixmap>

class QTimer;

#include <optional>

// Shows one camera's current picture, zoomed about the cursor by the wheel,
// panned by a left drag (or, where it may be moved, dragged itself), at
// actual size on a right click and fitted on a double click. It keeps the
// whole picture as it came and hands the label only the part that is
// visible, converted to the screen's pixels and scaled to the view (see
// PictureConverter).
class ZoomLabel : public QLabel
{
    Q_OBJECT

public:
    // The width of the border that marks the view with the keyboard focus.
    static constexpr int FOCUS_BORDER = 3;
    static constexpr int INFO_PAD = 4;

    explicit ZoomLabel(QWidget* parent = nullptr);
    ~ZoomLabel() override;

    // A camera's frame, 8-bit blue-green-red (or blue-green-red-x); kept by
    // reference, never written. Throws std::invalid_argument for any other
    // kind of picture, which then is not shown.
    void present_frame(const cv::Mat& frame, bool fit);
    void present_pixmap(const QPixmap& pixmap, bool fit);
    // A frame of the same scene that may come at another size than the
    // last picture (the camera switched streams): the view keeps showing the
    // same part at the same size on the screen (see
    // ZoomGeometry::picture_resized). Checked like present_frame.
    void present_resized_frame(const cv::Mat& frame);
    // The same for a decoder's planar picture (YUV), which the view converts
    // to the screen's pixels at its own size (only its visible part when
    // zoomed in) and then scales. Kept by reference, never written.
    void present_frame(const PlanarPicture& picture, bool fit);
    void present_resized_frame(const PlanarPicture& picture);
    bool has_picture() const { return !_picture.empty() || !_planar.empty(); }
    // Where the caption stands (empty without one), for what must not cover
    // it.
    QRect caption_box() const;
    // Where the stream facts stand, every line of them (empty without).
    QRect info_box() const;
    // The facts' lines as drawn, each cut to the view's width.
    QStringList info_lines() const;

    // Drawn over the picture: a short state text in the middle ("Stopped",
    // "Connecting..."; empty for none), the picture dimmed while `stale`, and
    // a small caption naming the camera in the bottom-left corner.
    void set_state(const QString& text, bool stale);
    void set_caption(const QString& caption);
    // A line of facts about the stream in the top-left corner; empty for none.
    void set_info(const QString& info);
    // A short word over the picture's top for NOTICE_MS ("Sound: cannot
    // decode AMR"), which the picture plays on under.
    static constexpr int NOTICE_MS = 5000;
    void show_notice(const QString& text);
    QString notice() const { return _notice; }
    // While the camera is recorded: a red dot and the time recorded
    // ("01:23") in the upper right corner; empty for none.
    void set_recording(const QString& time);
    QString recording() const { return _recording; }
    QRect recording_box() const;
    QString info() const { return _info; }
    QString state_text() const { return _state_text; }
    bool stale() const { return _stale; }
    QString caption() const { return _caption; }

    double zoom() const { return _geometry.zoom(); }
    int offset_x() const { return _geometry.offset_x(); }
    int offset_y() const { return _geometry.offset_y(); }
    bool user_zoomed() const { return _geometry.user_zoomed(); }
    // How large the whole picture stands on the screen, in device pixels (at
    // most the view's size while fitted); the view's size before any picture.
    QSize shown_picture_size() const;

    // A view that can be dragged onto another place: a left drag that starts
    // on its caption, or anywhere while the picture has nothing to pan, moves
    // the view instead of panning it.
    void set_reorderable(bool reorderable) { _reorderable = reorderable; }
    bool reordering() const { return _reorder_start.has_value() && _reordering; }

    double _compute_fit_zoom() const;
    // What the view shows of the picture, at its size on the screen; null
    // before any picture. (The view paints it itself, not through the
    // label's own pixmap.)
    QPixmap pixmap() const { return QPixmap::fromImage(_shown); }

signals:
    // The user asked to see this view alone (Enter or F, or its context menu).
    void solo_requested();
    // The user zoomed (wheel, right or double click).
    void zoom_changed();
    // The view took the keyboard focus: it is the camera the user works on.
    void focused();
    // The keyboard's menu key (or Shift+F10) asked for the view's menu, at
    // `where` on the screen. Without a receiver the view offers Show Alone.
    void menu_requested(const QPoint& where);
    // A drag of a reorderable view: the pointer is at `global` on the screen.
    void reorder_moved(const QPoint& global);
    // The drag ended there: `dropped` on a release, not when Escape cancelled.
    void reorder_ended(const QPoint& global, bool dropped);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The view's menu, from the keyboard, at the view's centre.
    void open_menu();
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<QSize> picture_size() const;
    const QString& fitted_caption() const;
    void render();
    void end_reorder(const QPoint& global, bool dropped);

    // Takes a picture (one of the two kinds; the other is let go) and
    // renders it as present_frame or present_resized_frame.
    void take_picture(const cv::Mat& bgr, const PlanarPicture& planar, std::optional<bool> fit);

    // Blue-green-red, or blue-green-red-x from a pixmap; or the planar one.
    cv::Mat _picture;
    PlanarPicture _planar;
    // The conversion for the screen, kept between frames.
    PictureConverter _converter;
    // Painted as it is: an image, not a pixmap, which would be another copy
    // of every picture. Handed back to the converter for the next one.
    QImage _shown;
    ZoomGeometry _geometry;
    QString _state_text;
    bool _stale = false;
    QString _caption;
    QString _info;
    QString _notice;
    QTimer* _notice_timer = nullptr;
    QString _recording;
    // Drawn when they change, copied onto each picture.
    OverlayTag _caption_tag;
    // The caption as it fits the view's width (eliding it is text layout).
    mutable QString _caption_fitted;
    mutable int _caption_fitted_width = -1;
    mutable QFont _caption_fitted_font;
    OverlayTag _recording_tag;
    bool _reorderable = false;
    // Where a left press that may become a drag of the view began.
    std::optional<QPoint> _reorder_start;
    bool _reordering = false;
};
