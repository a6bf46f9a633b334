/*
 * Checks the arithmetic behind a zoomable picture view without opening a window: fitting, stepwise
 * zoom, panning, and the part of the scaled picture to display. The stateful cases feed wheel,
 * button or resize input to an object, often after present() has set a fitted start, and read back
 * zoom, whole-number offsets and the user-zoomed flag. That flag decides whether a later resize or
 * change of picture fits again or keeps the view. Picture and view sizes are passed in by the
 * calls that need them, and plan() turns zoom and offsets into a scaled size and a visible
 * rectangle.
 */
#include "view/zoomgeometry.h"

#include <QTest>

namespace
{

constexpr QSize HD(1280, 720);

// Absolute tolerance for zooms reached by repeated multiplication. Doubles near 10 lie about
// 1.8e-15 apart, so the rounding of some sixteen steps stays far below 1e-12.
bool close_to(double a, double b)
{
    return std::abs(a - b) < 1e-12;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with the suffix _data supplies
// the rows for the slot of the same name. Renaming one of such a pair breaks the link between
// them.
class TestZoomGeometry : public QObject
{
    Q_OBJECT

private slots:
    void fit_zoom_data();
    void fit_zoom();
    void first_step_from_fit_outside_range_data();
    void first_step_from_fit_outside_range();
    void steps_from_actual_size_data();
    void steps_from_actual_size();
    void wheel_zooms_about_cursor();
    void wheel_ignores_horizontal_and_missing_picture();
    void wheel_keeps_axis_that_fits_at_zero();
    void wheel_keeps_the_point_under_the_cursor_data();
    void wheel_keeps_the_point_under_the_cursor();
    void drag_pans_and_clamps();
    void right_click_and_double_click();
    void resize_follows_fit_until_user_zooms();
    void picture_of_another_size_keeps_the_view();
    void plan_data();
    void plan();
};

void TestZoomGeometry::fit_zoom_data()
{
    // A column needs a type known to Qt's meta-type system, so the presence of a picture travels
    // as a bool and fit_zoom() builds the std::optional from it.
    QTest::addColumn<bool>("has_picture");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<double>("zoom");

    // The smaller side ratio wins, so that the whole picture is seen: 640/1280 = 0.5 against
    // 480/720 = 0.67.
    QTest::newRow("half") << true << HD << QSize(640, 480) << 0.5;
    // Fitting is not held to the wheel's range of 0.2 to 10: 200/1280 = 0.15625 here and 1280/100
    // = 12.8 in the next row come back unclamped.
    QTest::newRow("below range") << true << HD << QSize(200, 150) << 0.15625;
    QTest::newRow("above range") << true << QSize(100, 50) << QSize(1280, 720) << 12.8;
    // With no picture, or a side of zero in picture or view, there is no usable ratio and the
    // answer is 1.0.
    QTest::newRow("no picture") << false << QSize() << QSize(640, 480) << 1.0;
    QTest::newRow("empty picture") << true << QSize(0, 10) << QSize(640, 480) << 1.0;
    QTest::newRow("empty view") << true << HD << QSize(0, 480) << 1.0;
}

void TestZoomGeometry::fit_zoom()
{
    QFETCH(bool, has_picture);
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(double, zoom);
    const std::optional<QSize> p = has_picture ? std::optional<QSize>(picture) : std::nullopt;
    QCOMPARE(ZoomGeometry::fit_zoom(p, view), zoom);
}

void TestZoomGeometry::first_step_from_fit_outside_range_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("zoom");

    // The step is taken first and then clamped, so both directions end on the nearer limit:
    // 0.15625 * 1.15 = 0.18 and 0.15625 / 1.15 = 0.14 both become 0.2. Likewise 12.8 becomes 14.72
    // or 11.13, and both become 10. Zooming out from 0.15625 therefore enlarges the picture.
    QTest::newRow("0.15625 up") << HD << QSize(200, 150) << 120 << 0.2;
    QTest::newRow("0.15625 down") << HD << QSize(200, 150) << -120 << 0.2;
    QTest::newRow("12.8 up") << QSize(100, 50) << QSize(1280, 720) << 120 << 10.0;
    QTest::newRow("12.8 down") << QSize(100, 50) << QSize(1280, 720) << -120 << 10.0;
}

void TestZoomGeometry::first_step_from_fit_outside_range()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, view);
    QFETCH(int, delta);
    QFETCH(double, zoom);
    ZoomGeometry g;
    g.present(picture, true, view);
    QVERIFY(g.wheel(delta, QPointF(10, 10), picture, view));
    QCOMPARE(g.zoom(), zoom);
}

void TestZoomGeometry::steps_from_actual_size_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("zoom");

    // Each step multiplies or divides by 1.15. The row pairs stand on either side of a limit:
    // 1.15^16 = 9.36 is still free while 1.15^17 = 10.76 is cut to 10, and 1.15^-11 = 0.215 is
    // free while 1.15^-12 = 0.187 is raised to 0.2.
    QTest::newRow("16 up") << 120 << 16 << 9.35762087353667;
    QTest::newRow("17 up") << 120 << 17 << 10.0;
    QTest::newRow("11 down") << -120 << 11 << 0.214943222714666;
    QTest::newRow("12 down") << -120 << 12 << 0.2;
    // Just the sign of the delta counts, not its size: 1 zooms as far as 120 does.
    QTest::newRow("tiny delta is one step") << 1 << 1 << 1.15;
}

void TestZoomGeometry::steps_from_actual_size()
{
    QFETCH(int, delta);
    QFETCH(int, steps);
    QFETCH(double, zoom);
    ZoomGeometry g;
    // No present() comes first: a new object stands at zoom 1.0, so the result is purely the
    // product of the steps.
    for (int i = 0; i < steps; ++i)
        g.wheel(delta, QPointF(0, 0), HD, QSize(640, 480));
    QVERIFY2(close_to(g.zoom(), zoom), qPrintable(QString::number(g.zoom(), 'g', 17)));
}

void TestZoomGeometry::wheel_zooms_about_cursor()
{
    ZoomGeometry g;
    g.present(HD, true, QSize(640, 480));
    QCOMPARE(g.zoom(), 0.5);
    QVERIFY(!g.user_zoomed());
    // The picture point under the cursor must stay there: (0 + 320) * 1.15 - 320 = 48 for x. The
    // scaled height is 720 * 0.575 = 414, less than the view's 480, so y has no room to move and
    // stays 0.
    g.wheel(120, QPointF(320, 240), HD, QSize(640, 480));
    QVERIFY(close_to(g.zoom(), 0.575));
    QCOMPARE(g.offset_x(), 48);
    QCOMPARE(g.offset_y(), 0);
    QVERIFY(g.user_zoomed());

    // At the top-left corner with offsets 0 the offsets stay 0.
    ZoomGeometry corner;
    corner.wheel(120, QPointF(0, 0), HD, QSize(640, 480));
    QCOMPARE(corner.offset_x(), 0);
    QCOMPARE(corner.offset_y(), 0);
}

void TestZoomGeometry::wheel_ignores_horizontal_and_missing_picture()
{
    ZoomGeometry g;
    // Refused input returns false and must leave both zoom and flag alone, or a sideways scroll
    // would end the following of fit.
    QVERIFY(!g.wheel(0, QPointF(5, 5), HD, QSize(640, 480)));
    QVERIFY(!g.wheel(120, QPointF(5, 5), std::nullopt, QSize(640, 480)));
    QCOMPARE(g.zoom(), 1.0);
    QVERIFY(!g.user_zoomed());
}

void TestZoomGeometry::wheel_keeps_axis_that_fits_at_zero()
{
    ZoomGeometry g;
    g.present(HD, true, QSize(640, 480));
    // Scaled height 414 after the step is below 480: y stays 0 wherever the cursor is.
    g.wheel(120, QPointF(600, 470), HD, QSize(640, 480));
    QCOMPARE(g.offset_y(), 0);
    // x does follow the cursor: 600 * 1.15 - 600 = 90, within the limit of 736 - 640 = 96.
    QVERIFY(g.offset_x() > 0);
}

void TestZoomGeometry::wheel_keeps_the_point_under_the_cursor_data()
{
    QTest::addColumn<QSize>("view");
    QTest::addColumn<QPointF>("cursor");
    // Fitted pictures with bars above and below, or beside; the first step
    // makes them larger than the view in that direction. (Near an edge the
    // picture cannot move past it: points the offsets can keep.)
    QTest::newRow("bars above and below, middle") << QSize(640, 400) << QPointF(320, 200);
    // The fitted picture is 640x360 with bars of 20, so y = 230 is 210 into the picture. After the
    // step that point lies at 210 * 1.15 = 241.5, which asks for an offset of 11.5, inside the
    // limit of 414 - 400 = 14. Leaving out the bar would give 34.5 and hit the limit.
    QTest::newRow("bars above and below, lower") << QSize(640, 400) << QPointF(100, 230);
    QTest::newRow("bars beside, middle") << QSize(700, 360) << QPointF(350, 180);
    QTest::newRow("bars beside, right") << QSize(700, 360) << QPointF(380, 100);
}

void TestZoomGeometry::wheel_keeps_the_point_under_the_cursor()
{
    QFETCH(QSize, view);
    QFETCH(QPointF, cursor);
    ZoomGeometry g;
    g.present(HD, true, view);
    // Where in the picture (0..1) the cursor points, the picture standing in
    // the middle of the view when smaller than it.
    auto pointed = [&](const ZoomGeometry& at) {
        const double w = HD.width() * at.zoom(), h = HD.height() * at.zoom();
        // A bar exists just while the scaled side is smaller than the view; after the step the
        // same axis may have none, so this is worked out anew for each state.
        const double mx = w < view.width() ? (view.width() - w) / 2 : 0;
        const double my = h < view.height() ? (view.height() - h) / 2 : 0;
        return QPointF((at.offset_x() + cursor.x() - mx) / w,
                       (at.offset_y() + cursor.y() - my) / h);
    };
    const QPointF before = pointed(g);
    QVERIFY(g.wheel(120, cursor, HD, view));
    const QPointF after = pointed(g);
    // Within the pixel that offsets are whole numbers of.
    QVERIFY2(std::abs(after.x() - before.x()) * HD.width() * g.zoom() <= 1.0 &&
                 std::abs(after.y() - before.y()) * HD.height() * g.zoom() <= 1.0,
             qPrintable(QStringLiteral("(%1, %2) -> (%3, %4)")
                            .arg(before.x())
                            .arg(before.y())
                            .arg(after.x())
                            .arg(after.y())));
}

void TestZoomGeometry::drag_pans_and_clamps()
{
    const QSize view(640, 480);
    ZoomGeometry g; // zoom 1.0: scaled 1280x720, so x runs 0..640 and y 0..240
    // The press stores where the drag starts; without it a move has nothing to measure from.
    g.press_left(QPoint(100, 100));
    QVERIFY(g.move(QPoint(50, 60), HD, view)); // drag left and up: offsets grow
    QCOMPARE(g.offset_x(), 50);
    QCOMPARE(g.offset_y(), 40);
    g.move(QPoint(60, 60), HD, view); // 10 pixels right
    QCOMPARE(g.offset_x(), 40);
    g.move(QPoint(200, 60), HD, view); // not below 0
    QCOMPARE(g.offset_x(), 0);
    g.move(QPoint(-2000, -2000), HD, view); // past the far edge
    QCOMPARE(g.offset_x(), 640);
    QCOMPARE(g.offset_y(), 240);
    QCOMPARE(g.zoom(), 1.0);
    QVERIFY(!g.user_zoomed());

    // Once released, a move returns false and the offsets stay where the drag left them.
    g.release();
    QVERIFY(!g.move(QPoint(0, 0), HD, view));
    QCOMPARE(g.offset_x(), 640);

    ZoomGeometry blank; // a drag without a picture moves nothing
    blank.press_left(QPoint(0, 0));
    QVERIFY(!blank.move(QPoint(30, 30), std::nullopt, view));
}

void TestZoomGeometry::right_click_and_double_click()
{
    const QSize view(640, 480);
    ZoomGeometry g;
    g.present(HD, true, view);
    g.wheel(120, QPointF(320, 240), HD, view);
    g.wheel(120, QPointF(320, 240), HD, view);
    // Two wheel steps have brought the zoom to 0.5 * 1.15 * 1.15 = 0.66; the right click sets 1.0
    // and returns the offset to 0.
    QVERIFY(g.press_right());
    QCOMPARE(g.zoom(), 1.0);
    QCOMPARE(g.offset_x(), 0);
    QVERIFY(g.user_zoomed()); // a right click does not change it

    // Besides fitting, the double click clears the flag, so later resizes fit again.
    g.double_click(HD, view);
    QCOMPARE(g.zoom(), 0.5);
    QVERIFY(!g.user_zoomed());

    ZoomGeometry blank;
    blank.double_click(std::nullopt, view);
    QCOMPARE(blank.zoom(), 1.0);
}

void TestZoomGeometry::resize_follows_fit_until_user_zooms()
{
    ZoomGeometry g;
    g.present(HD, true, QSize(640, 480));
    g.press_right(); // actual size while following fit
    // The right click did not end the following of fit, so the resize replaces 1.0 by the smaller
    // of 320/1280 and 240/720, which is 0.25.
    g.resized(HD, QSize(320, 240));
    QCOMPARE(g.zoom(), 0.25);

    g.wheel(120, QPointF(320, 240), HD, QSize(320, 240));
    const double zoomed = g.zoom();
    const int x = g.offset_x();
    // After a wheel step a resize leaves even the offset untouched, though the picture, 368 wide,
    // now fits in 1000. plan() does the clamping for display.
    g.resized(HD, QSize(1000, 700));
    QCOMPARE(g.zoom(), zoomed);
    QCOMPARE(g.offset_x(), x);

    ZoomGeometry blank; // without a picture a resize changes nothing
    blank.press_right();
    blank.resized(std::nullopt, QSize(100, 100));
    QCOMPARE(blank.zoom(), 1.0);
}

void TestZoomGeometry::picture_of_another_size_keeps_the_view()
{
    const QSize view(640, 480);
    const QSize sub(640, 360);
    const QSize main(1920, 1080);

    ZoomGeometry fitted;
    fitted.present(sub, true, view);
    // While fit is followed, the new picture is simply fitted: 640/1920 = 1/3, and back to 640/640
    // = 1.
    fitted.picture_resized(sub, main, view);
    QVERIFY(close_to(fitted.zoom(), 1.0 / 3));
    fitted.picture_resized(main, sub, view);
    QVERIFY(close_to(fitted.zoom(), 1.0));

    // Zoomed in about a point: after the switch the picture is as large on
    // the screen and the same part of it is shown.
    ZoomGeometry zoomed;
    zoomed.present(sub, true, view);
    zoomed.wheel(120, QPointF(500, 100), sub, view);
    zoomed.wheel(120, QPointF(500, 100), sub, view);
    const ZoomGeometry::Plan before = zoomed.plan(sub, view);
    // The zoom has to shrink by the ratio of the widths, 1.3225 * 640 / 1920 = 0.441, for the
    // picture to stay about 846 pixels wide. Offsets count scaled pixels, so they can then stay as
    // they are.
    zoomed.picture_resized(sub, main, view);
    QVERIFY(zoomed.user_zoomed());
    const ZoomGeometry::Plan after = zoomed.plan(main, view);
    // Scaled sides are whole numbers, so a different zoom and picture size may round one pixel
    // apart.
    QVERIFY(std::abs(after.scaled.width() - before.scaled.width()) <= 1);
    QVERIFY(std::abs(after.scaled.height() - before.scaled.height()) <= 1);
    QCOMPARE(after.visible.topLeft(), before.visible.topLeft());
}

void TestZoomGeometry::plan_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<QRect>("visible");

    // The enum is carried as an int, which a test column takes without registering the type.
    const int scaled = int(ZoomGeometry::Plan::Kind::Scaled);
    QTest::newRow("fit, centred") << HD << 0.5 << QPoint(0, 0) << QSize(640, 480) << scaled
                                  << QSize(640, 360) << QRect(0, 0, 640, 360);
    // The sides are first cut to 157 and 88 (720 * 157 / 1280 = 88.3). Keeping the aspect ratio
    // then makes the height decide: 88 * 1280 / 720 = 156.4, hence 156.
    QTest::newRow("aspect rounding") << HD << 157.0 / 1280 << QPoint(0, 0) << QSize(640, 480)
                                     << scaled << QSize(156, 88) << QRect(0, 0, 156, 88);
    // x is held to 1280 - 640 = 640 and y to 0, whatever offsets are passed in.
    QTest::newRow("offsets clamped for display")
        << HD << 1.0 << QPoint(5000, -3) << QSize(640, 480) << scaled << QSize(1280, 720)
        << QRect(640, 0, 640, 480);
    // x keeps its 50, within 0..160, while y drops to 0 because 450 fits in 480; the visible part
    // is then 450 high, not 480.
    QTest::newRow("one axis larger") << HD << 0.625 << QPoint(50, 50) << QSize(640, 480) << scaled
                                     << QSize(800, 450) << QRect(50, 0, 640, 450);
    QTest::newRow("empty view shows whole") << HD << 0.5 << QPoint(0, 0) << QSize(0, 0) << scaled
                                            << QSize(640, 360) << QRect(0, 0, 640, 360);
    // 1280 * 0.0005 = 0.64 is cut to 0, so there is nothing to scale to and size and rectangle
    // stay at their defaults.
    QTest::newRow("below one pixel")
        << HD << 0.0005 << QPoint(0, 0) << QSize(640, 480)
        << int(ZoomGeometry::Plan::Kind::Unscaled) << QSize() << QRect();
}

void TestZoomGeometry::plan()
{
    QFETCH(QSize, picture);
    QFETCH(double, zoom);
    QFETCH(QPoint, offset);
    QFETCH(QSize, view);
    QFETCH(int, kind);
    QFETCH(QSize, scaled);
    QFETCH(QRect, visible);
    const auto p = ZoomGeometry::plan(picture, zoom, offset.x(), offset.y(), view);
    QCOMPARE(int(p.kind), kind);
    QCOMPARE(p.scaled, scaled);
    QCOMPARE(p.visible, visible);
}

// No application object is created, so nothing that needs one, such as a QPixmap or a widget, can
// be used in these cases.
QTEST_APPLESS_MAIN(TestZoomGeometry)
#include "test_zoomgeometry.moc"
