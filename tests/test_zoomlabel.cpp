/*
 * Drives the picture widget as a user would, with synthetic wheel and mouse events, and checks the
 * pixmap it ends up showing as well as its zoom and offsets. Pictures go in as pixmaps or OpenCV
 * frames, and the rendered part is compared with a reference scaled in full or with the same
 * picture given the other way. Further cases cover what is painted over the picture, namely facts,
 * caption and recording time, and the small painted tag that is drawn once and then copied. Menus
 * and tool tips are checked for legible colours.
 */
#include "view/overlaytag.h"
#include "view/zoomlabel.h"

extern "C" {
}

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <map>

namespace
{

// A picture whose every 7x5 block has its own colour, so that a shift of a
// block shows in the rendered pixels.
QPixmap pattern(QSize size)
{
    // Red tells the columns apart and green the rows. 37 and 53 are odd, so their multiples modulo
    // 256 repeat after 256 blocks at the earliest; 1280x720 has just 183 columns and 144 rows, so
    // no two blocks share a colour.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y,
                           qRgb((x / 7) * 37 % 256, (y / 5) * 53 % 256, (x / 7 + y / 5) % 256));
    return QPixmap::fromImage(image);
}

void send_wheel(QWidget& w, QPointF pos, int delta)
{
    // The vertical turn goes into the angle delta, the fourth argument; the pixel delta before it
    // stays empty.
    QWheelEvent event(pos, w.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns and does not take ownership, so the event can live on
    // the stack and callers can check the result on the next line.
    QApplication::sendEvent(&w, &event);
}

void send_mouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                Qt::MouseButtons buttons)
{
    // button is the one that caused the event, buttons those held during it. A drag move therefore
    // has NoButton and LeftButton.
    QMouseEvent event(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// Each pixel of `shown` equals the reference pixel at its place or one pixel away.
bool same_within_a_pixel(const QImage& shown, const QImage& reference)
{
    // Both images must be cut to the same size; the neighbour search below would otherwise hide a
    // wrong one.
    if (shown.size() != reference.size())
        return false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const QPoint p(x + dx, y + dy);
                    // The rectangle check comes first because neighbours of an edge pixel can lie
                    // outside, where pixel() must not be called.
                    found = reference.rect().contains(p) && reference.pixel(p) == shown.pixel(x, y);
                }
            if (!found)
                return false;
        }
    return true;
}

} // namespace

class TestZoomLabel : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void menus_and_tool_tips_keep_the_desktop_colours();
    void stream_facts_show_every_line_whole();
    void first_picture_fits_and_is_centred();
    void rendering_shows_the_part_that_scaling_all_would_show_data();
    void rendering_shows_the_part_that_scaling_all_would_show();
    void frames_show_as_their_pixmaps_data();
    void frames_show_as_their_pixmaps();
    void mouse_handlers();
    void double_click_fits_at_once();
    void without_picture();
    void tags_are_drawn_when_they_change_only();
    void caption_and_recording_show_over_each_picture();
};

void TestZoomLabel::construction()
{
    ZoomLabel view;
    QCOMPARE(view.alignment(), Qt::AlignCenter);
    QCOMPARE(view.minimumSize(), QSize(200, 150));
    QCOMPARE(view.zoom(), 1.0);
}

void TestZoomLabel::stream_facts_show_every_line_whole()
{
    // A named camera's facts: its address above the stream's line.
    ZoomLabel view;
    view.resize(640, 360);
    // Two lines are joined by a newline, and info_lines() must give them back uncut while the view
    // is wide enough.
    const QString address = QStringLiteral("192.0.2.7");
    const QString facts = QStringLiteral("H264 1920x1080, 25.0 fps, 4100 kbit/s, TCP, 0 dropped");
    view.set_info(address + QLatin1Char('\n') + facts);
    const QRect box = view.info_box();
    QVERIFY(view.rect().contains(box));
    QCOMPARE(view.info_lines(), (QStringList{address, facts}));
    // What the lines need, drawn inside the box's padding.
    const QRect inner = box.adjusted(ZoomLabel::INFO_PAD, ZoomLabel::INFO_PAD, -ZoomLabel::INFO_PAD,
                                     -ZoomLabel::INFO_PAD);
    // boundingRect() may return more than the rectangle it is given when the text does not fit, so
    // contains() below fails if the box is too small.
    const QRect needed = view.fontMetrics().boundingRect(inner, Qt::AlignLeft | Qt::AlignTop,
                                                         view.info_lines().join(QLatin1Char('\n')));
    QVERIFY2(
        inner.contains(needed),
        qPrintable(QStringLiteral("%1 high, %2 needed").arg(inner.height()).arg(needed.height())));
    // A narrow view cuts each line at its end, never a line away.
    view.resize(200, 150);
    QCOMPARE(view.info_lines().size(), 2);
    // 0x2026 is the ellipsis character that marks a cut line. Both lines must still be there, and
    // the box must lie inside the smaller view.
    QVERIFY(view.info_lines()[1].endsWith(QChar(0x2026)));
    QVERIFY(view.rect().contains(view.info_box()));
}

void TestZoomLabel::menus_and_tool_tips_keep_the_desktop_colours()
{
    // The view is black behind its picture; its menus and tool tips are the
    // desktop's, never black on black.
    ZoomLabel view;
    view.resize(320, 240);
    view.show();
    // The window has to be on screen before a menu or tool tip can be popped up at a place taken
    // from it.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.grab().toImage().pixelColor(5, 5), QColor(Qt::black));
    // The colour that most of a widget's pixels have: its background.
    const auto background = [](QWidget& widget) {
        const QImage image = widget.grab().toImage();
        // Counts the pixels of each colour; the highest count is taken as the background, since
        // text and borders cover less area.
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        return QColor(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first);
    };
    QMenu menu(&view);
    menu.addAction(QStringLiteral("Snapshot…"));
    menu.popup(view.mapToGlobal(QPoint(10, 10)));
    // Popups may appear a little later, so the check is repeated while events are processed, until
    // it holds or times out.
    QTRY_VERIFY(menu.isVisible());
    // Text and what it stands on far apart in lightness, whatever the theme.
    const auto legible = [](const QColor& ground, const QColor& text) {
        // Lightness runs from 0 to 255. Black on black would give 0, while a light or a dark theme
        // both pass.
        return std::abs(ground.lightness() - text.lightness()) > 100;
    };
    QVERIFY(legible(background(menu), menu.palette().color(QPalette::WindowText)));
    menu.hide();

    QToolTip::showText(view.mapToGlobal(QPoint(10, 10)), QStringLiteral("H264 640x360"), &view);
    QWidget* tip = nullptr;
    // The assignment is part of the repeated condition, so the tip found by the successful try is
    // still in the variable afterwards.
    QTRY_VERIFY((tip = [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel") && widget->isVisible())
                return widget;
        // The cast gives both return statements the type QWidget*, which the deduced return type
        // of the lambda requires.
        return static_cast<QWidget*>(nullptr);
    }()));
    QVERIFY(legible(background(*tip), tip->palette().color(QPalette::ToolTipText)));
    QToolTip::hideText();
}

void TestZoomLabel::first_picture_fits_and_is_centred()
{
    ZoomLabel view;
    view.resize(640, 480);
    view.present_pixmap(pattern(QSize(1280, 720)), true);
    QCOMPARE(view.zoom(), 0.5);
    QCOMPARE(view.pixmap().size(), QSize(640, 360));

    // A picture of another size without fit keeps the zoom.
    view.present_pixmap(pattern(QSize(640, 360)), false);
    // Fitting would have given 1.0, as 640x360 fits in 640x480 at full size; the kept 0.5 shows it
    // at 320x180.
    QCOMPARE(view.zoom(), 0.5);
    QCOMPARE(view.pixmap().size(), QSize(320, 180));
}

void TestZoomLabel::rendering_shows_the_part_that_scaling_all_would_show_data()
{
    QTest::addColumn<int>("wheel_steps");
    QTest::addColumn<QPoint>("cursor");
    // From the fitted 0.5 the steps lead to zooms of about 0.575, 1.16 and 3.54. The first leaves
    // the height, 414, below the view's 480; the others overflow both axes.
    QTest::newRow("just above fit") << 1 << QPoint(320, 240);
    QTest::newRow("zoomed in, off centre") << 6 << QPoint(500, 100);
    QTest::newRow("far in at a corner") << 14 << QPoint(630, 470);
}

void TestZoomLabel::rendering_shows_the_part_that_scaling_all_would_show()
{
    QFETCH(int, wheel_steps);
    QFETCH(QPoint, cursor);
    const QPixmap picture = pattern(QSize(1280, 720));
    ZoomLabel view;
    view.resize(640, 480);
    view.present_pixmap(picture, true);
    for (int i = 0; i < wheel_steps; ++i)
        send_wheel(view, cursor, 120);

    const double zoom = view.zoom();
    const QSize scaled_size(int(1280 * zoom), int(720 * zoom));
    // Fast transformation picks source pixels without blending, so the reference holds pure block
    // colours that can be compared exactly.
    const QPixmap all = picture.scaled(scaled_size, Qt::KeepAspectRatio, Qt::FastTransformation);
    // Repeats the display rule by hand: an axis that fits starts at 0, a larger one is held to the
    // last offset that still fills the view.
    const int x = all.width() > 640 ? std::clamp(view.offset_x(), 0, all.width() - 640) : 0;
    const int y = all.height() > 480 ? std::clamp(view.offset_y(), 0, all.height() - 480) : 0;
    // QPixmap::copy() cuts the rectangle to the pixmap. At one wheel step the reference is thus
    // about 414 high, not 480, and the widget's pixmap must have that size too.
    const QImage reference =
        all.copy(QRect(x, y, 640, 480)).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = view.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    // Scaling a part and cutting a part out of the scaled whole may round to neighbouring source
    // pixels, hence the tolerance of one pixel.
    QVERIFY(same_within_a_pixel(shown, reference));
}

void TestZoomLabel::frames_show_as_their_pixmaps_data()
{
    QTest::addColumn<int>("wheel_steps");
    QTest::addColumn<bool>("actual_size");
    QTest::newRow("fitted") << 0 << false;
    QTest::newRow("zoomed in") << 6 << false;
    QTest::newRow("actual size") << 0 << true;
}

void TestZoomLabel::frames_show_as_their_pixmaps()
{
    // A camera's frame (blue-green-red) shows exactly as the same picture
    // given as a pixmap: same part, same scaling, colours in their places.
    QFETCH(int, wheel_steps);
    QFETCH(bool, actual_size);
    const QImage image = pattern(QSize(1280, 720)).toImage().convertToFormat(QImage::Format_RGB32);
    // cv::Mat takes rows before columns, so height comes first here and y before x in at().
    cv::Mat frame(image.height(), image.width(), CV_8UC3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = image.pixel(x, y);
            frame.at<cv::Vec3b>(y, x) = {uchar(qBlue(rgb)), uchar(qGreen(rgb)), uchar(qRed(rgb))};
        }
    ZoomLabel from_frame, from_pixmap;
    for (ZoomLabel* view : {&from_frame, &from_pixmap})
        view->resize(640, 480);
    from_frame.present_frame(frame, true);
    from_pixmap.present_pixmap(QPixmap::fromImage(image), true);
    for (ZoomLabel* view : {&from_frame, &from_pixmap}) {
        // Both views get the same input, so whatever differs in the end comes from the way the
        // picture was handed over.
        for (int i = 0; i < wheel_steps; ++i)
            send_wheel(*view, QPointF(500, 100), 120);
        if (actual_size)
            send_mouse(*view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton,
                       Qt::RightButton);
    }
    const QImage shown = from_frame.pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    // Two null images would compare equal, so this guards the comparison that follows.
    QVERIFY(!shown.isNull());
    QCOMPARE(shown, from_pixmap.pixmap().toImage().convertToFormat(QImage::Format_RGB32));
    // Pins the size for the actual-size row: 1280x720 at zoom 1.0 is cut to the 640x480 view. For
    // the other rows the value is compared with itself.
    QCOMPARE(shown.size(), actual_size ? QSize(640, 480) : shown.size());
}

void TestZoomLabel::mouse_handlers()
{
    ZoomLabel view;
    view.resize(640, 480);
    view.present_pixmap(pattern(QSize(1280, 720)), true);
    send_mouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    QCOMPARE(view.zoom(), 1.0);
    QCOMPARE(view.pixmap().size(), QSize(640, 480)); // actual size, cut to the view
    send_mouse(view, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);

    // The picture is larger than the view by 640 and 240, so dragging by 50 and 20 to the left and
    // up moves the offsets by just that, free of clamping.
    send_mouse(view, QEvent::MouseButtonPress, QPoint(300, 300), Qt::LeftButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, QPoint(250, 280), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(view.offset_x(), 50);
    QCOMPARE(view.offset_y(), 20);
    send_mouse(view, QEvent::MouseButtonRelease, QPoint(250, 280), Qt::LeftButton, Qt::NoButton);
    // The release ended the drag; if it had not, this move to the corner would push x well beyond
    // 50.
    send_mouse(view, QEvent::MouseMove, QPoint(0, 0), Qt::NoButton, Qt::NoButton);
    QCOMPARE(view.offset_x(), 50);
}

void TestZoomLabel::double_click_fits_at_once()
{
    const QPixmap picture = pattern(QSize(1280, 720));
    ZoomLabel view;
    view.resize(640, 480);
    view.present_pixmap(picture, true);
    // One step to 0.575 fills the view's width and makes the picture higher than the fitted 360,
    // so the size taken next must differ after the double click.
    send_wheel(view, QPointF(320, 240), 120);
    QVERIFY(view.user_zoomed());
    const QSize before = view.pixmap().size();
    send_mouse(view, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    QCOMPARE(view.zoom(), 0.5);
    QVERIFY(!view.user_zoomed());
    // Shown at once: a stopped camera sends no next picture to show it with.
    QVERIFY(view.pixmap().size() != before);
    QCOMPARE(view.pixmap().size(), QSize(640, 360));

    // Following fit again, a resize re-fits.
    view.show();
    // A hidden widget gets its resize event no sooner than it is shown, so the view is made
    // visible first. The fit for 320x240 is 320/1280 = 0.25.
    view.resize(320, 240);
    QTRY_COMPARE(view.size(), QSize(320, 240));
    QCOMPARE(view.zoom(), 0.25);
}

void TestZoomLabel::without_picture()
{
    ZoomLabel view;
    view.resize(640, 480);
    // Without a picture, wheel, right click and resize must all leave the zoom at 1.0 and create
    // no pixmap.
    send_wheel(view, QPointF(10, 10), 120);
    QCOMPARE(view.zoom(), 1.0);
    send_mouse(view, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    QVERIFY(view.pixmap().isNull());
    view.resize(300, 200);
    QCOMPARE(view.zoom(), 1.0);
}

void TestZoomLabel::tags_are_drawn_when_they_change_only()
{
    QImage target(200, 100, QImage::Format_RGB32);
    target.fill(Qt::black);
    OverlayTag tag;
    // Fills its area with plain red, so a single pixel tells whether the tag reached that place.
    const auto draw = [](QPainter& painter, const QRect& area) { painter.fillRect(area, Qt::red); };
    QFont font;
    auto paint = [&](const QRect& box, const QString& key) {
        // The painter ends with each call of the lambda, so the image can be read between two
        // paints.
        QPainter painter(&target);
        tag.paint(painter, box, key, font, draw);
    };
    paint(QRect(10, 10, 40, 20), "a");
    paint(QRect(60, 10, 40, 20), "a"); // moved: copied, not drawn
    QCOMPARE(tag.drawn(), 1);
    QCOMPARE(target.pixelColor(15, 15), QColor(Qt::red));
    // The second box covers x 60..99 and y 10..29, so this pixel is near its far corner; the next
    // one, at x = 55, lies in the gap between the boxes and must stay black.
    QCOMPARE(target.pixelColor(95, 25), QColor(Qt::red));
    QCOMPARE(target.pixelColor(55, 15), QColor(Qt::black));
    paint(QRect(10, 50, 40, 20), "b"); // another text
    paint(QRect(10, 50, 60, 20), "b"); // another size
    // The count goes from 1 to 3: a changed key and a changed size each force a new drawing, where
    // a changed position did not.
    QCOMPARE(tag.drawn(), 3);
    // x = 65 lies beyond the 40-wide tag, which ends at 49, so red here proves that the wider one
    // was really painted.
    QCOMPARE(target.pixelColor(65, 65), QColor(Qt::red));
    font.setPointSize(font.pointSize() + 3);
    // Key and box are as before; the font alone makes the kept drawing stale.
    paint(QRect(10, 50, 60, 20), "b");
    QCOMPARE(tag.drawn(), 4);
}

void TestZoomLabel::caption_and_recording_show_over_each_picture()
{
    ZoomLabel view;
    view.resize(400, 240);
    QImage green(400, 240, QImage::Format_RGB32);
    // This green has lightness 80 and no red, so it passes neither colour test below; hits must
    // come from the caption or the recording mark.
    green.fill(QColor(0, 160, 0));
    view.present_pixmap(QPixmap::fromImage(green), true);
    view.set_caption(QStringLiteral("Front door"));
    view.set_recording(QStringLiteral("00:01"));
    const auto has = [](const QImage& image, const QRect& box, auto test) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (test(image.pixelColor(x, y)))
                    return true;
        return false;
    };
    const auto white = [](const QColor& c) { return c.lightness() > 200; };
    const auto red = [](const QColor& c) { return c.red() > 150 && c.green() < 80; };
    const auto shows = [&] {
        // Grabs the whole widget, since the overlays belong to what it paints, and cuts out both
        // boxes at their current places.
        const QImage shot = view.grab().toImage();
        return std::make_pair(shot.copy(view.caption_box()), shot.copy(view.recording_box()));
    };
    const auto [caption, recording] = shows();
    QVERIFY(view.rect().contains(view.caption_box()));
    QVERIFY(view.rect().contains(view.recording_box()));
    QVERIFY(has(caption, caption.rect(), white));
    QVERIFY(has(recording, recording.rect(), red));
    QVERIFY(has(recording, recording.rect(), white));

    // A new picture under them keeps them; a new time or name shows at once.
    view.present_pixmap(QPixmap::fromImage(green), false);
    // The same green lies beneath, so the caption's pixels must match exactly.
    QCOMPARE(shows().first, caption);
    view.set_recording(QStringLiteral("00:02"));
    view.set_caption(QStringLiteral("Yard"));
    // Nothing new is presented after the setters, so the changed text has to show without waiting
    // for a picture.
    const auto [caption2, recording2] = shows();
    QVERIFY(recording2 != recording);
    QVERIFY(caption2 != caption);
    QVERIFY(has(caption2, caption2.rect(), white));

    // Narrowed, the caption is cut to fit and stays in the view.
    view.set_caption(QStringLiteral("A camera with a very long name indeed, over the yard"));
    view.resize(200, 150);
    QVERIFY(view.rect().contains(view.caption_box()));
    // Strictly less than the view's width: the long name may not simply run from edge to edge.
    QVERIFY(view.caption_box().width() < 200);
}

// Creates a QApplication before the tests run, which the widgets and pixmaps used throughout
// depend on.
QTEST_MAIN(TestZoomLabel)
#include "test_zoomlabel.moc"
