#include "core/gridgeometry.h"

#include <QTest>

class TestGridGeometry : public QObject
{
    Q_OBJECT

private slots:
    void shape_data();
    void shape();
    void row_major_filling();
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

QTEST_APPLESS_MAIN(TestGridGeometry)
#include "test_gridgeometry.moc"
