#pragma once

#include <QWidget>

#include <memory>

class ZoomLabel;
struct CameraEntry;

// One camera alone, filling the screen: a window of its own holding a fresh
// view that zooms and pans like any other. Escape, Enter or F closes it.
class SoloView : public QWidget
{
    Q_OBJECT

public:
    explicit SoloView(const QString& title, QWidget* parent = nullptr);

    // Shows the camera alone, or raises its view if it is already; the
    // camera's own view gets its picture back when this one closes.
    static void show_camera(const std::shared_ptr<CameraEntry>& cam, QWidget* parent);

    ZoomLabel* view() const { return _view; }

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ZoomLabel* _view = nullptr;
};
