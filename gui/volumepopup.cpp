/*
 * Builds a small popup with a slider from 0 to 100 and a percentage beside it. Moving the slider
 * updates the text and passes the value on through volume_changed; applying it is left to whoever
 * listens.
 */
#include "gui/volumepopup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>

VolumePopup::VolumePopup(int volume, QWidget* parent) : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("volume_popup"));
    setAccessibleName(QStringLiteral("Volume"));
    // The popup deletes itself once closed, so a pointer returned by open() must not be used or
    // deleted after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    _label = new QLabel(this);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setAccessibleName(QStringLiteral("Volume"));
    _slider->setRange(0, 100);
    _slider->setPageStep(10);
    // Set before valueChanged is connected, so opening the popup does not announce a change of
    // volume.
    _slider->setValue(volume);
    _slider->setMinimumWidth(160);
    // Room for the widest text, so that the slider does not change its length between "9 %" and
    // "100 %".
    _label->setMinimumWidth(_label->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
    layout->addWidget(new QLabel(QStringLiteral("Volume"), this));
    layout->addWidget(_slider);
    layout->addWidget(_label);
    auto show_value = [this](int value) { _label->setText(QStringLiteral("%1 %").arg(value)); };
    // The first text is set by hand, since the connection that keeps it current is not there yet.
    show_value(volume);
    connect(_slider, &QSlider::valueChanged, this, [this, show_value](int value) {
        show_value(value);
        emit volume_changed(value);
    });
    _slider->setFocus();
}

VolumePopup* VolumePopup::open(QWidget* parent, const QPoint& where, int volume)
{
    auto* popup = new VolumePopup(volume, parent);
    popup->adjustSize();
    popup->move(where);
    popup->show();
    return popup;
}
