#pragma once

#include <QWidget>

class ZoomLabel;

// One camera alone, filling the screen: a window of its own holding a fresh
// view that zooms and pans like any other. Escape, Enter or F closes it.
class SoloView : public QWidget
{
    Q_OBJECT

public:
    explicit SoloView(const QString& title, QWidget* parent = nullptr);

    ZoomLabel* view() const { return _view; }

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ZoomLabel* _view = nullptr;
};
