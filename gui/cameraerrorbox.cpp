/*
 * Gathers the errors of several cameras into one non-modal message box, reached through a QPointer
 * that turns null once the box is deleted. Adding or dropping an error changes the list first and
 * then rebuilds title, text and position from it, so an open box shows the list as it stands.
 * Without a box the list counts as empty, whatever it still holds.
 */
#include "gui/cameraerrorbox.h"

#include <QMessageBox>

#include <algorithm>

CameraErrorBox::CameraErrorBox(QWidget* window) : QObject(window), _window(window) {}

int CameraErrorBox::add(const void* camera, const QString& name, const QString& text)
{
    if (!_box) {
        // The list outlives a box the user closed; without this the new box would show that box's
        // errors again.
        _listed.clear();
        _box =
            new QMessageBox(QMessageBox::Critical, QString(), QString(), QMessageBox::Ok, _window);
        _box->setAttribute(Qt::WA_DeleteOnClose);
        _box->setObjectName(QStringLiteral("camera_errors"));
        _box->setAccessibleName(QStringLiteral("Camera errors"));
        // Paging, clicking and the other cameras go on while it is open.
        _box->setWindowModality(Qt::NonModal);
    }
    const auto same = [camera](const Listed& listed) { return listed.camera == camera; };
    // A camera that reports again keeps its place in the list: A, B, then A again leaves two
    // entries, and the call returns 2.
    if (const auto it = std::find_if(_listed.begin(), _listed.end(), same); it != _listed.end())
        *it = {camera, name, text};
    else
        _listed.push_back({camera, name, text});
    show_errors();
    _box->show();
    return int(_listed.size());
}

void CameraErrorBox::drop(const void* camera)
{
    if (!_box)
        return;
    const auto same = [camera](const Listed& listed) { return listed.camera == camera; };
    const auto gone = std::remove_if(_listed.begin(), _listed.end(), same);
    if (gone == _listed.end())
        return;
    _listed.erase(gone, _listed.end());
    if (_listed.empty())
        _box->close();
    else
        show_errors();
}

QStringList CameraErrorBox::errors() const
{
    QStringList lines;
    if (_box)
        for (const Listed& listed : _listed)
            lines << listed.name + QStringLiteral(": ") + listed.text;
    return lines;
}

// Needs an open box and a list that is not empty, which both callers see to. A single error puts
// the camera's name in the title, several put it before each text.
void CameraErrorBox::show_errors()
{
    if (_listed.size() == 1) {
        _box->setWindowTitle(QStringLiteral("Camera error (%1)").arg(_listed.front().name));
        _box->setText(_listed.front().text);
    } else {
        _box->setWindowTitle(QStringLiteral("Camera errors"));
        _box->setText(QStringLiteral("%1 camera errors:\n").arg(_listed.size()) +
                      errors().join(QLatin1Char('\n')));
    }
    // The box changed its size: it stays over the middle of the window.
    _box->adjustSize();
    QRect frame = _box->frameGeometry();
    frame.moveCenter(_window->frameGeometry().center());
    _box->move(frame.topLeft());
}

QMessageBox* CameraErrorBox::box() const
{
    return _box;
}
