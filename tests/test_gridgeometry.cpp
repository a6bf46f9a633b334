#include "core/gridgeometry.h"

#include <QTest>

class TestGridGeometry : public QObject
{
    Q_OBJECT

private slots:
    void shape_data();
    void shape();
    void row_major_filling();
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
    const int expected[7][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}};
    for (int i = 0; i < 7; ++i) {
        const GridCell cell = grid_cell(i, s);
        QCOMPARE(cell.row, expected[i][0]);
        QCOMPARE(cell.column, expected[i][1]);
    }
}

void TestGridGeometry::cells_that_fit_data()
{
    QTest::addColumn<QSize>("area");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("expected");

    // Cells of 320x240 at least, 6 pixels apart.
    QTest::newRow("default window: 3x2, the third row would be cut") << QSize(980, 560) << 100 << 6;
    QTest::newRow("exactly 3x3") << QSize(972, 732) << 100 << 9;
    QTest::newRow("a pixel short of 3x3") << QSize(972, 731) << 100 << 6;
    QTest::newRow("1920x1200 maximised: 5x4") << QSize(1900, 1100) << 100 << 20;
    QTest::newRow("fewer cameras than fit") << QSize(1900, 1100) << 7 << 7;
    QTest::newRow("smaller than one cell: still one") << QSize(100, 100) << 100 << 1;
    QTest::newRow("no cameras") << QSize(980, 560) << 0 << 1;
}

void TestGridGeometry::cells_that_fit()
{
    QFETCH(QSize, area);
    QFETCH(int, limit);
    QFETCH(int, expected);
    QCOMPARE(::cells_that_fit(area.width(), area.height(), 320, 240, 6, limit), expected);
}

void TestGridGeometry::pages_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<int>("per_page");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QList<int>>("expected"); // first, count, page, pages

    QTest::newRow("one page") << 4 << 9 << 0 << QList<int>{0, 4, 0, 1};
    QTest::newRow("second of three") << 20 << 9 << 1 << QList<int>{9, 9, 1, 3};
    QTest::newRow("last page is short") << 20 << 9 << 2 << QList<int>{18, 2, 2, 3};
    QTest::newRow("past the end: the last") << 20 << 9 << 7 << QList<int>{18, 2, 2, 3};
    QTest::newRow("before the start: the first") << 20 << 9 << -1 << QList<int>{0, 9, 0, 3};
    QTest::newRow("exact pages") << 64 << 16 << 3 << QList<int>{48, 16, 3, 4};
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
    QCOMPARE((QList<int>{page.first, page.count, page.page, page.pages}), expected);
}

QTEST_APPLESS_MAIN(TestGridGeometry)
#include "test_gridgeometry.moc"
