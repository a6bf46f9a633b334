#include "gui/viewcontrols.h"

#include "view/zoomlabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace
{

constexpr int BUTTON_SIZE = 32;
constexpr int ICON_SIZE = 22;

// A loudspeaker drawn light for the dark plate: with its waves when on, with
// a cross when off; faint where the camera sends no sound.
QPixmap speaker_pixmap(bool on, qreal ratio, qreal opacity)
{
    QPixmap pixmap(QSize(ICON_SIZE, ICON_SIZE) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    const QPointF cone[] = {{2, 8}, {7, 8}, {12, 3}, {12, 19}, {7, 14}, {2, 14}};
    painter.drawPolygon(cone, 6);
    QPen pen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (on) {
        painter.drawArc(QRectF(9, 7, 6, 8), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(9, 4, 11, 14), -60 * 16, 120 * 16);
    } else {
        painter.drawLine(QPointF(15, 8), QPointF(20, 14));
        painter.drawLine(QPointF(20, 8), QPointF(15, 14));
    }
    return pixmap;
}

// A red dot, ringed while recording.
QIcon record_icon(bool on, qreal ratio)
{
    QPixmap pixmap(QSize(ICON_SIZE, ICON_SIZE) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(on ? QPen(Qt::white, 2) : Qt::NoPen);
    painter.setBrush(QColor(230, 30, 30));
    painter.drawEllipse(QRectF(4, 4, ICON_SIZE - 8, ICON_SIZE - 8));
    return QIcon(pixmap);
}

QIcon speaker_icon(bool on, qreal ratio)
{
    QIcon icon(speaker_pixmap(on, ratio, 1.0));
    icon.addPixmap(speaker_pixmap(on, ratio, 0.35), QIcon::Disabled);
    return icon;
}

} // namespace

ViewControls::ViewControls(QWidget* view, bool needs_focus) : ViewOverlay(view, needs_focus)
{
    setObjectName(QStringLiteral("view_controls"));
    setAccessibleName(QStringLiteral("Camera Controls"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    _sound = new QToolButton(this);
    _sound->setAccessibleName(QStringLiteral("Sound"));
    _sound->setCheckable(true);
    _sound->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    _sound->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    // The keys belong to the view.
    _sound->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_sound);
    set_sound(false, true, {});
    _record = new QToolButton(this);
    _record->setAccessibleName(QStringLiteral("Record"));
    _record->setCheckable(true);
    _record->setFixedSize(BUTTON_SIZE, BUTTON_SIZE);
    _record->setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    _record->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_record);
    set_recording(false);
    connect(_record, &QToolButton::clicked, this, [this] {
        // The state follows the camera's recording, which the click asks for.
        _record->setChecked(!_record->isChecked());
        emit record_clicked();
    });

    // A click toggles (the button's own check is the camera's state, set
    // from outside); a hold opens the volume instead.
    _hold.setSingleShot(true);
    _hold.setInterval(HOLD_MS);
    connect(&_hold, &QTimer::timeout, this, [this] {
        _held = true;
        emit volume_asked(_sound->mapToGlobal(QPoint(0, _sound->height())));
    });
    connect(_sound, &QToolButton::pressed, this, [this] {
        _held = false;
        _hold.start();
    });
    connect(_sound, &QToolButton::clicked, this, [this] {
        _hold.stop();
        // The state follows the camera's, which the click asks to change.
        _sound->setChecked(!_sound->isChecked());
        if (!_held)
            emit sound_clicked();
        _held = false;
    });
    adjustSize();
}

void ViewControls::set_sound(bool on, bool usable, const QString& why_not)
{
    _sound->setChecked(on);
    _sound->setEnabled(usable);
    _sound->setIcon(speaker_icon(on, devicePixelRatioF()));
    _sound->setToolTip(usable ? (on ? QStringLiteral("Sound on (M); hold for the volume")
                                    : QStringLiteral("Sound (M); hold for the volume"))
                              : why_not);
}

void ViewControls::set_recording(bool on)
{
    _record->setChecked(on);
    _record->setIcon(record_icon(on, devicePixelRatioF()));
    _record->setToolTip(on ? QStringLiteral("Stop recording (Ctrl+R)")
                           : QStringLiteral("Record (Ctrl+R)"));
}

QRect ViewControls::place() const
{
    const QSize size = sizeHint();
    // The upper right corner: the stream facts hold the upper left one, the
    // caption the lower left, the steering the lower right; below the
    // recording's time where that shows.
    int top = MARGIN;
    if (const auto* view = qobject_cast<const ZoomLabel*>(_view);
        view && !view->recording().isEmpty())
        top = view->recording_box().bottom() + MARGIN / 2;
    const QRect where(QPoint(_view->width() - MARGIN - size.width(), top), size);
    if (where.left() < 0 || where.bottom() > _view->height() / 2)
        return {};
    return where;
}
