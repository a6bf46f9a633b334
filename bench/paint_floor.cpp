// The least a window pays to show pictures: N views in one window, laid out
// as the program's grid lays out N cameras, each painting a picture already
// converted at its size, 25 times a second. No decoding, no conversion: what
// is left is Qt's painting into the window and the hand-over to the display
// server. bench/side_by_side.sh runs it beside the program; its CPU is the
// floor under what any view of N cameras of that size costs.
//   paint_floor [N]
#include <QApplication>
#include <QGridLayout>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <vector>

namespace
{

class PaintedView : public QWidget
{
public:
    PaintedView()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMinimumSize(16, 9);
    }

    void next_picture()
    {
        // A 16:9 picture fitted to the view, as a camera's is; its content
        // moves so that nothing could be cached along the way.
        QSize size(width(), width() * 9 / 16);
        if (size.height() > height())
            size = QSize(height() * 16 / 9, height());
        if (_picture.size() != size) {
            _picture = QImage(size, QImage::Format_RGB32);
            _picture.fill(Qt::darkGreen);
        }
        if (!_picture.isNull()) {
            auto* row = reinterpret_cast<QRgb*>(_picture.scanLine(_line++ % _picture.height()));
            for (int x = 0; x < _picture.width(); ++x)
                row[x] = qRgb(_line % 256, x % 256, 128);
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The picture, and black only where it leaves room.
        QPainter painter(this);
        const QRect place(
            QPoint((width() - _picture.width()) / 2, (height() - _picture.height()) / 2),
            _picture.size());
        painter.drawImage(place.topLeft(), _picture);
        for (const QRect& around : event->region() - place)
            painter.fillRect(around, Qt::black);
    }

private:
    QImage _picture;
    int _line = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Paint floor"));
    auto* grid = new QGridLayout(&window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    const int columns = int(std::ceil(std::sqrt(double(count))));
    std::vector<PaintedView*> views;
    for (int i = 0; i < count; ++i) {
        views.push_back(new PaintedView);
        grid->addWidget(views.back(), i / columns, i % columns);
    }
    QTimer frames;
    frames.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frames, &QTimer::timeout, &window, [&views] {
        for (PaintedView* view : views)
            view->next_picture();
    });
    frames.start(40);
    window.resize(1580, 940);
    window.show();
    return app.exec();
}
