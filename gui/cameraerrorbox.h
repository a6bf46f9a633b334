#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <utility>
#include <vector>

class QMessageBox;
class QWidget;

// The window's one box of camera errors. The first error opens it; errors
// that come while it is open join its list instead of stacking boxes on the
// window. The box is not modal: the window, its pages and every camera go
// on while it is open, and a camera that plays again leaves its list.
class CameraErrorBox : public QObject
{
    Q_OBJECT

public:
    explicit CameraErrorBox(QWidget* window);

    // Reports `text` of the camera `camera` (any value that stands for it),
    // named `name`; its earlier error in the open box is replaced. Returns
    // how many errors the open box lists.
    int add(const void* camera, const QString& name, const QString& text);
    // The camera plays: its error leaves the list; the box closes with the
    // last one.
    void drop(const void* camera);
    // The open box, or none.
    QMessageBox* box() const;
    // "{name}: {text}" of every error the open box lists.
    QStringList errors() const;

private:
    void show_errors();

    QWidget* _window;
    QPointer<QMessageBox> _box;
    struct Listed {
        const void* camera;
        QString name;
        QString text;
    };
    std::vector<Listed> _listed;
};
