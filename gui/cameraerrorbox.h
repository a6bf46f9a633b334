#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QMessageBox;
class QWidget;

// The window's one box of camera errors. The first error opens it; errors
// that come while it is open join its list instead of stacking boxes on the
// window. The box does not block: the window and every other camera go on.
class CameraErrorBox : public QObject
{
    Q_OBJECT

public:
    explicit CameraErrorBox(QWidget* window);

    // Reports `text` of `camera`; returns how many errors the open box lists.
    int add(const QString& camera, const QString& text);
    // The open box, or none.
    QMessageBox* box() const;
    // "{camera}: {text}" of every error the open box lists.
    const QStringList& errors() const { return _errors; }

private:
    void show_errors();

    QWidget* _window;
    QPointer<QMessageBox> _box;
    QStringList _errors;
    QString _first_camera;
    QString _first_text;
};
