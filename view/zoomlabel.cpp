#include "view/zoomlabel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QTimer>
#include <QWheelEvent>

ZoomLabel::ZoomLabel(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    setMinimumSize(200, 150);
    // Black behind the picture through the palette, not a style sheet: a
    // style sheet reaches the view's tool tip and menus too, and made them
    // black on black. A palette stays with the view (windows do not take it).
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    // The view paints every pixel itself (the picture, and black around
    // it): filling the whole view first would write each pixel twice.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The shown pixmap follows the view's size, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAccessibleName(QStringLiteral("Camera view"));
    // Reachable by Tab and by a click, so that its keys work.
    setFocusPolicy(Qt::StrongFocus);
}

ZoomLabel::~ZoomLabel() = default;

void ZoomLabel::set_state(const QString& text, bool stale)
{
    if (text == _state_text && stale == _stale)
        return;
    _state_text = text;
    _stale = stale;
    setAccessibleDescription(text);
    update();
}

void ZoomLabel::set_info(const QString& info)
{
    if (info == _info)
        return;
    _info = info;
    update();
}

void ZoomLabel::show_notice(const QString& text)
{
    if (!_notice_timer) {
        _notice_timer = new QTimer(this);
        _notice_timer->setSingleShot(true);
        connect(_notice_timer, &QTimer::timeout, this, [this] {
            _notice.clear();
            update();
        });
    }
    _notice = text;
    _notice_timer->start(NOTICE_MS);
    update();
}

void ZoomLabel::set_recording(const QString& time)
{
    if (time == _recording)
        return;
    // Each second: only the box is painted again, not the picture.
    const QRect before = recording_box();
    _recording = time;
    setAccessibleDescription(time.isEmpty() ? _state_text : QStringLiteral("Recording ") + time);
    update(before.united(recording_box()));
}

QRect ZoomLabel::recording_box() const
{
    if (_recording.isEmpty())
        return {};
    const QFontMetrics metrics(font());
    const int pad = INFO_PAD;
    const int dot = metrics.height() * 2 / 3;
    const int w = dot + pad + metrics.horizontalAdvance(_recording) + 3 * pad;
    return QRect(width() - w - 2 * pad, 2 * pad, w, metrics.height() + 2 * pad);
}

void ZoomLabel::set_caption(const QString& caption)
{
    if (caption == _caption)
        return;
    _caption = caption;
    _caption_fitted_width = -1;
    setAccessibleName(caption.isEmpty() ? QStringLiteral("Camera view")
                                        : QStringLiteral("Camera view ") + caption);
    update();
}

void ZoomLabel::paintEvent(QPaintEvent* event)
{
    {
        // Centred, as the label would place it; already at its size, so
        // drawing it is a copy of its rows. Only what it leaves is black.
        QPainter picture(this);
        QRect place;
        if (!_shown.isNull()) {
            const QSize size = _shown.deviceIndependentSize().toSize();
            place =
                QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
            picture.drawImage(place, _shown);
        }
        for (const QRect& around : (event->region() - place))
            picture.fillRect(around, palette().color(QPalette::Window));
    }
    QFrame::paintEvent(event);
    if (!_stale && _state_text.isEmpty() && _caption.isEmpty() && _info.isEmpty() &&
        _notice.isEmpty() && _recording.isEmpty() && !hasFocus())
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
    if (!_notice.isEmpty()) {
        // At the top, below the stream facts where they stand.
        const QString text = metrics.elidedText(_notice, Qt::ElideRight, width() - 4 * pad);
        QRect box(0, 0, metrics.horizontalAdvance(text) + 4 * pad, metrics.height() + 2 * pad);
        box.moveTop(std::max(2 * pad, info_box().bottom() + pad));
        box.moveLeft((width() - box.width()) / 2);
        draw_tag(text, box);
    }
    if (!_info.isEmpty()) {
        const QRect box = info_box();
        painter.fillRect(box, QColor(0, 0, 0, 170));
        painter.setPen(Qt::white);
        painter.drawText(box.adjusted(pad, pad, -pad, -pad), Qt::AlignLeft | Qt::AlignTop,
                         info_lines().join(QLatin1Char('\n')));
    }
    if (!_caption.isEmpty()) {
        // Elided once for each width, not for each picture.
        const QRect box = caption_box();
        _caption_tag.paint(painter, box, fitted_caption(), font(),
                           [&](QPainter& tag, const QRect& area) {
                               tag.fillRect(area, QColor(0, 0, 0, 170));
                               tag.setPen(Qt::white);
                               tag.drawText(area, Qt::AlignCenter, fitted_caption());
                           });
    }
    if (!_recording.isEmpty()) {
        _recording_tag.paint(
            painter, recording_box(), _recording, font(), [&](QPainter& tag, const QRect& area) {
                tag.fillRect(area, QColor(0, 0, 0, 170));
                const int dot = metrics.height() * 2 / 3;
                tag.setRenderHint(QPainter::Antialiasing);
                tag.setPen(Qt::NoPen);
                tag.setBrush(QColor(230, 30, 30));
                tag.drawEllipse(QRect(2 * pad, area.center().y() - dot / 2, dot, dot));
                tag.setPen(Qt::white);
                tag.drawText(area.adjusted(2 * pad + dot + pad, 0, 0, 0),
                             Qt::AlignVCenter | Qt::AlignLeft, _recording);
            });
    }
    if (hasFocus()) {
        // The camera that the keys and the Camera menu act on.
        painter.setPen(QPen(palette().color(QPalette::Highlight), FOCUS_BORDER));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(FOCUS_BORDER / 2.0, FOCUS_BORDER / 2.0,
                                                 -FOCUS_BORDER / 2.0, -FOCUS_BORDER / 2.0));
    }
}

QStringList ZoomLabel::info_lines() const
{
    const QFontMetrics metrics(font());
    QStringList lines = _info.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = metrics.elidedText(line, Qt::ElideRight, width() - 4 * INFO_PAD);
    return lines;
}

QRect ZoomLabel::info_box() const
{
    if (_info.isEmpty())
        return {};
    // One line each, the box as high as its lines.
    const QFontMetrics metrics(font());
    int widest = 0;
    const QStringList lines = info_lines();
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return QRect(INFO_PAD, INFO_PAD, widest + 2 * INFO_PAD,
                 metrics.lineSpacing() * int(lines.size()) + 2 * INFO_PAD);
}

QRect ZoomLabel::caption_box() const
{
    if (_caption.isEmpty())
        return {};
    const QFontMetrics metrics(font());
    const int pad = 4;
    return QRect(pad, height() - metrics.height() - 3 * pad,
                 metrics.horizontalAdvance(fitted_caption()) + 2 * pad, metrics.height() + 2 * pad);
}

const QString& ZoomLabel::fitted_caption() const
{
    if (_caption_fitted_width != width() || _caption_fitted_font != font()) {
        _caption_fitted =
            QFontMetrics(font()).elidedText(_caption, Qt::ElideRight, width() - 4 * INFO_PAD);
        _caption_fitted_width = width();
        _caption_fitted_font = font();
    }
    return _caption_fitted;
}

void ZoomLabel::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    update();
    emit focused();
}

void ZoomLabel::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

void ZoomLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && reordering()) {
        end_reorder(QCursor::pos(), false);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_F) {
        emit solo_requested();
        return;
    }
    // The other menu key of every desktop; Qt turns only the Menu key into
    // a context menu event.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        open_menu();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ZoomLabel::contextMenuEvent(QContextMenuEvent* event)
{
    // A right click means actual size; the menu comes from the keyboard.
    if (event->reason() == QContextMenuEvent::Mouse)
        return;
    open_menu();
}

void ZoomLabel::open_menu()
{
    const QPoint where = mapToGlobal(rect().center());
    if (isSignalConnected(QMetaMethod::fromSignal(&ZoomLabel::menu_requested))) {
        emit menu_requested(where);
        return;
    }
    QMenu menu(this);
    menu.addAction(QStringLiteral("Show Alone"), this, &ZoomLabel::solo_requested);
    menu.exec(where);
}

std::optional<QSize> ZoomLabel::picture_size() const
{
    if (!_planar.empty())
        return QSize(_planar.width, _planar.height);
    if (_picture.empty())
        return std::nullopt;
    return QSize(_picture.cols, _picture.rows);
}

namespace
{

// Checked before a picture is taken, so that no later rendering (a resize, a
// wheel turn) can meet a picture it cannot draw.
void check_drawable(const cv::Mat& frame)
{
    if (!frame.empty() &&
        (frame.depth() != CV_8U || (frame.channels() != 3 && frame.channels() != 4)))
        throw std::invalid_argument("the view shows 8-bit blue-green-red pictures, not type " +
                                    cv::typeToString(frame.type()));
}

} // namespace

void ZoomLabel::take_picture(const cv::Mat& bgr, const PlanarPicture& planar,
                             std::optional<bool> fit)
{
    const std::optional<QSize> before = picture_size();
    _picture = bgr;
    _planar = planar;
    const std::optional<QSize> after = picture_size();
    if (fit)
        _geometry.present(after, *fit, size());
    else if (before && after)
        _geometry.picture_resized(*before, *after, size());
    else
        _geometry.present(after, !before, size());
    render();
}

void ZoomLabel::present_resized_frame(const cv::Mat& frame)
{
    check_drawable(frame);
    take_picture(frame, {}, std::nullopt);
}

void ZoomLabel::present_frame(const cv::Mat& frame, bool fit)
{
    check_drawable(frame);
    take_picture(frame, {}, fit);
}

void ZoomLabel::present_frame(const PlanarPicture& picture, bool fit)
{
    take_picture({}, picture, fit);
}

void ZoomLabel::present_resized_frame(const PlanarPicture& picture)
{
    take_picture({}, picture, std::nullopt);
}

void ZoomLabel::present_pixmap(const QPixmap& pixmap, bool fit)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "xRGB is B, G, R, x in memory");
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    _planar = {};
    if (image.isNull())
        _picture.release();
    else
        _picture = cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(),
                           std::size_t(image.bytesPerLine()))
                       .clone();
    _geometry.present(picture_size(), fit, size());
    render();
}

QSize ZoomLabel::shown_picture_size() const
{
    const double ratio = devicePixelRatioF();
    const std::optional<QSize> picture = picture_size();
    if (!picture)
        return size() * ratio;
    const double scale = _geometry.zoom() * ratio;
    return QSize(int(picture->width() * scale + 0.5), int(picture->height() * scale + 0.5));
}

double ZoomLabel::_compute_fit_zoom() const
{
    return ZoomGeometry::fit_zoom(picture_size(), size());
}

void ZoomLabel::render()
{
    // Kept and painted by the view itself: QLabel::setPixmap asks the
    // layout around the view to be recomputed at every picture.
    _shown = _converter.convert(_picture, _planar, _geometry.plan(picture_size(), size()),
                                std::move(_shown));
    update();
}

void ZoomLabel::wheelEvent(QWheelEvent* event)
{
    if (_geometry.wheel(event->angleDelta().y(), event->position(), picture_size(), size())) {
        render();
        emit zoom_changed();
    }
}

void ZoomLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        if (_reorderable &&
            (caption_box().contains(at) || !_geometry.can_pan(picture_size(), size()))) {
            // Becomes a drag of the view once the pointer has moved far
            // enough; a click stays a click.
            _reorder_start = at;
            _reordering = false;
            return;
        }
        _geometry.press_left(at);
    } else if (event->button() == Qt::RightButton && _geometry.press_right()) {
        render();
        emit zoom_changed();
    }
}

void ZoomLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (_reorder_start) {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const QPoint at = event->position().toPoint();
        if (!_reordering &&
            (at - *_reorder_start).manhattanLength() < QApplication::startDragDistance())
            return;
        if (!_reordering) {
            _reordering = true;
            setCursor(Qt::ClosedHandCursor);
        }
        emit reorder_moved(event->globalPosition().toPoint());
        return;
    }
    if (_geometry.move(event->position().toPoint(), picture_size(), size()))
        render();
}

void ZoomLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (_reorder_start && event->button() == Qt::LeftButton) {
        if (_reordering)
            end_reorder(event->globalPosition().toPoint(), true);
        _reorder_start.reset();
        return;
    }
    _geometry.release();
}

void ZoomLabel::end_reorder(const QPoint& global, bool dropped)
{
    _reorder_start.reset();
    _reordering = false;
    unsetCursor();
    // Last: a receiver may delete this view.
    emit reorder_ended(global, dropped);
}

void ZoomLabel::mouseDoubleClickEvent(QMouseEvent*)
{
    _geometry.double_click(picture_size(), size());
    emit zoom_changed();
    // Shown at once, also for a stopped camera, whose next picture may
    // never come.
    if (has_picture())
        render();
    else
        update();
}

void ZoomLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    _geometry.resized(picture_size(), size());
    // A picture that follows fit is shown fitted to the new size at once,
    // also while its camera is stopped and no new picture comes.
    if (has_picture() && !_geometry.user_zoomed())
        render();
}
