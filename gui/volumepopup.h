#pragma once

#include <QFrame>

class QLabel;
class QSlider;

// The program's volume, as a slider that pops up where asked (next to a
// view's speaker, or from View > Volume) and goes when it loses the pointer's
// click elsewhere or Escape is pressed.
class VolumePopup : public QFrame
{
    Q_OBJECT
public:
    explicit VolumePopup(int volume, QWidget* parent = nullptr);

    // Opens one at `where` on the screen.
    static VolumePopup* open(QWidget* parent, const QPoint& where, int volume);
    QSlider* slider() const { return _slider; }

signals:
    void volume_changed(int volume);

private:
    QSlider* _slider = nullptr;
    QLabel* _label = nullptr;
};
