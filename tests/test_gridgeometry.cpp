/*
 * Checks the arithmetic behind the camera grid: its shape, the cell of each camera, the height a
 * picture needs, how many cells fit an area and which cameras a page holds. The tests are mostly
 * tables: a slot with the _data ending supplies rows and the slot of the same name compares one
 * row at a time. The functions take and return plain numbers, so no widget is built.
 */
#include "core/gridgeometry.h"

#include <QTest>

class TestGridGeometry : public QObject
{
    Q_OBJECT

private slots:
    void shape_data();
    void shape();
    void row_major_filling();
    void picture_min_height_data();
    void picture_min_height();
    void cells_that_fit_data();
    void cells_that_fit();
    void pages_data();
    void pages();
};

void TestGridGeometry::shape_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");

    QTest::newRow("0") << 0 << 0 << 0;
    // Each entry stands for a range of camera counts: {5, 6, 3, 2} makes the rows "5" and "6",
    // both 3 columns by 2 rows. Columns are the smallest number whose square holds the cameras,
    // and rows are as many as are then needed: 10 cameras take 4 columns and 3 rows.
    const struct {
        int from, to, columns, rows;
    } table[] = {{1, 1, 1, 1},   {2, 2, 2, 1},   {3, 4, 2, 2},   {5, 6, 3, 2},  {7, 9, 3, 3},
                 {10, 12, 4, 3}, {13, 16, 4, 4}, {17, 20, 5, 4}, {21, 25, 5, 5}};
    for (const auto& row : table)
        for (int n = row.from; n <= row.to; ++n)
            QTest::addRow("%d", n) << n << row.columns << row.rows;
}

void TestGridGeometry::shape()
{
    QFETCH(int, cameras);
    QFETCH(int, columns);
    QFETCH(int, rows);
    const GridShape s = grid_shape(cameras);
    QCOMPARE(s.columns, columns);
    QCOMPARE(s.rows, rows);
}

void TestGridGeometry::row_major_filling()
{
    const GridShape s = grid_shape(7); // 3 x 3, two empty cells at the end
    // Row and column are quotient and remainder by the number of columns: camera 5 of a 3-column
    // grid lies in row 5 / 3 = 1, column 5 % 3 = 2.
    const int expected[7][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
    for (int i = 0; i < 7; ++i) {
        const GridCell cell = grid_cell(i, s);
        QCOMPARE(cell.row, expected[i][0]);
        QCOMPARE(cell.column, expected[i][1]);
    }
}

void TestGridGeometry::picture_min_height_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("expected");

    // The heights follow from a width of 320: 320 * 1080 / 1920 = 180. A picture of unknown size
    // is treated as 16:9.
    QTest::newRow("16:9") << QSize(1920, 1080) << 180;
    QTest::newRow("4:3") << QSize(640, 480) << 240;
    QTest::newRow("not known yet: 16:9") << QSize(0, 0) << 180;
    // 320 * 768 / 1366 is 179.9, and 320 * 563 / 1000 in the next row is 180.2. Rounding down
    // would leave the cell too low for the full width.
    QTest::newRow("rounded up: the whole width shown") << QSize(1366, 768) << 180;
    QTest::newRow("odd shape rounds up") << QSize(1000, 563) << 181;
    // By proportion this would need 3,200,000 pixels; the upper limit keeps one odd stream from
    // stretching the grid.
    QTest::newRow("a sliver of a picture: held") << QSize(1, 10000) << 1280;
}

void TestGridGeometry::picture_min_height()
{
    QFETCH(QSize, picture);
    QFETCH(int, expected);
    // The leading colons reach the free function; without them the name would mean this slot.
    QCOMPARE(::picture_min_height(picture.width(), picture.height()), expected);
}

void TestGridGeometry::cells_that_fit_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("cell_height");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("expected");

    // Cells 320 wide, 6 pixels apart; 180 high for 16:9 pictures.
    QTest::newRow("default window, 16:9: 3x3") << QSize(980, 580) << 180 << 100 << 9;
    QTest::newRow("1080p maximised, 16:9: 16 and more on one page")
        << QSize(1900, 930) << 180 << 100 << 25;
    QTest::newRow("1080p maximised, 16:9, 16 cameras") << QSize(1900, 930) << 180 << 16 << 16;
    QTest::newRow("a pixel short of five rows: 5x4")
        << QSize(1900, 5 * 180 + 4 * 6 - 1) << 180 << 100 << 20;
    // 4:3 pictures need 240.
    QTest::newRow("default window, 4:3: 3x2, the third row would be cut")
        << QSize(980, 560) << 240 << 100 << 6;
    // 972 is 3 * 320 + 2 * 6 and 732 is 3 * 240 + 2 * 6. One pixel less in the next row costs the
    // whole third row.
    QTest::newRow("exactly 3x3") << QSize(972, 732) << 240 << 100 << 9;
    QTest::newRow("a pixel short of 3x3") << QSize(972, 731) << 240 << 100 << 6;
    QTest::newRow("1920x1200 maximised, 4:3: 5x4") << QSize(1900, 1100) << 240 << 100 << 20;
    QTest::newRow("fewer cameras than fit") << QSize(1900, 1100) << 240 << 7 << 7;
    // The result is at least 1, for a tiny area as for a limit of zero below, so a page never has
    // zero cells.
    QTest::newRow("smaller than one cell: still one") << QSize(100, 100) << 180 << 100 << 1;
    QTest::newRow("no cameras") << QSize(980, 560) << 180 << 0 << 1;
}

void TestGridGeometry::cells_that_fit()
{
    QFETCH(QSize, area);
    QFETCH(int, cell_height);
    QFETCH(int, limit);
    QFETCH(int, expected);
    QCOMPARE(::cells_that_fit(area.width(), area.height(), 320, cell_height, 6, limit), expected);
}

void TestGridGeometry::pages_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QList<int>>("expected"); // first, count, page, pages

    QTest::newRow("one page") << 4 << 9 << 0 << QList<int>{0, 4, 0, 1};
    // 20 cameras at 9 per page make 3 pages, and page 1 starts at camera 9. Pages count from zero,
    // and a wanted page outside 0 to 2 is moved to the nearest one.
    QTest::newRow("second of three") << 20 << 9 << 1 << QList<int>{9, 9, 1, 3};
    QTest::newRow("last page is short") << 20 << 9 << 2 << QList<int>{18, 2, 2, 3};
    QTest::newRow("past the end: the last") << 20 << 9 << 7 << QList<int>{18, 2, 2, 3};
    QTest::newRow("before the start: the first") << 20 << 9 << -1 << QList<int>{0, 9, 0, 3};
    QTest::newRow("exact pages") << 64 << 16 << 3 << QList<int>{48, 16, 3, 4};
    // Even an empty list has one page, so page 0 is valid at all times.
    QTest::newRow("no cameras") << 0 << 9 << 2 << QList<int>{0, 0, 0, 1};
    QTest::newRow("zero per page counts as one") << 3 << 0 << 1 << QList<int>{1, 1, 1, 3};
}

void TestGridGeometry::pages()
{
    QFETCH(int, cameras);
    QFETCH(int, per_page);
    QFETCH(int, wanted);
    QFETCH(QList<int>, expected);
    const GridPage page = grid_page(cameras, per_page, wanted);
    // The inner parentheses keep the commas of the braced list from being read as further macro
    // arguments.
    QCOMPARE((QList<int>{page.first, page.count, page.page, page.pages}), expected);
}

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestGridGeometry)
#include "test_gridgeometry.moc"
