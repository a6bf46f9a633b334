#include "gui/cameraerrorbox.h"

#include <QMessageBox>

CameraErrorBox::CameraErrorBox(QWidget* window) : QObject(window), _window(window) {}

int CameraErrorBox::add(const QString& camera, const QString& text)
{
    if (!_box) {
        _errors.clear();
        _first_camera = camera;
        _first_text = text;
        _box =
            new QMessageBox(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok, _window);
        _box->setAttribute(Qt::WA_DeleteOnClose);
        _box->setObjectName(QStringLiteral("camera_errors"));
        _box->setAccessibleName(QStringLiteral("Camera errors"));
        _errors << camera + QStringLiteral(": ") + text;
        show_errors();
        // Modal to the window, without a nested event loop of its own.
        _box->open();
        return 1;
    }
    _errors << camera + QStringLiteral(": ") + text;
    show_errors();
    // The box grew: it stays over the middle of the window.
    _box->adjustSize();
    QRect frame = _box->frameGeometry();
    frame.moveCenter(_window->frameGeometry().center());
    _box->move(frame.topLeft());
    return int(_errors.size());
}

void CameraErrorBox::show_errors()
{
    if (_errors.size() == 1) {
        _box->setWindowTitle(QStringLiteral("Camera error (%1)").arg(_first_camera));
        _box->setText(_first_text);
        return;
    }
    _box->setWindowTitle(QStringLiteral("Camera errors"));
    _box->setText(QStringLiteral("%1 camera errors:\n").arg(_errors.size()) +
                  _errors.join(QLatin1Char('\n')));
}

QMessageBox* CameraErrorBox::box() const
{
    return _box;
}
