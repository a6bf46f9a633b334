#pragma once

#include <QWidget>

class QPushButton;
class ZoomLabel;

// The content of one camera's dock panel: its view above a row of Start, Stop,
// Snapshot, Edit and Remove.
class CameraPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CameraPanel(QWidget* parent = nullptr);

    ZoomLabel* view() const { return _view; }

signals:
    void start_clicked();
    void stop_clicked();
    void snapshot_clicked();
    void edit_clicked();
    void remove_clicked();

private:
    ZoomLabel* _view = nullptr;
};
