/*
 * Opens one camera in a full-screen window of its own and gives the picture back on closing.
 * show_camera() is the way in: it either raises the window the camera already has, or builds one,
 * attaches its view to the camera and moves the focus there.
 */
#include "gui/soloview.h"

#include "gui/cameraentry.h"
#include "view/zoomlabel.h"

#include <QKeyEvent>
#include <QVBoxLayout>

SoloView::SoloView(const QString& title, QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new ZoomLabel(this);
    layout->addWidget(_view);
    // The view's own Enter or F means "back" here.
    connect(_view, &ZoomLabel::solo_requested, this, &QWidget::close);
    setFocusProxy(_view);
}

void SoloView::show_camera(const std::shared_ptr<CameraEntry>& cam, QWidget* parent)
{
    if (cam->solo_label) {
        cam->solo_label->window()->raise();
        return;
    }
    auto* solo = new SoloView(cam->display_name(), parent);
    cam->solo_label = solo->view();
    // Held weakly, so that this connection does not keep a removed camera alive while the window
    // is open.
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(solo, &SoloView::closed, parent, [weak] {
        if (const auto entry = weak.lock())
            entry->refresh_view();
    });
    cam->attach_view(solo->view());
    solo->showFullScreen();
    solo->view()->setFocus();
}

void SoloView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SoloView::closeEvent(QCloseEvent* event)
{
    // Sent while the view still exists: WA_DeleteOnClose deletes the window only after the close
    // event has been handled.
    emit closed();
    QWidget::closeEvent(event);
}
