/*
 * Builds the main window from generated camera lists, switches it between grid and dock view, and
 * measures whether each docked panel can be seen and reached. The tests share one pattern: write
 * the camera list into a temporary home, construct the window, switch to the dock view, then
 * inspect the result. Where geometry matters, the window is settled after each resize or switch,
 * because positions read earlier may be stale. Failures come back as short texts, one per unusable
 * panel, so a failing row names the camera and the reason.
 */
#include "core/configpaths.h"
#include "gui/cameragrid.h"
#include "gui/dockarranger.h"
#include "gui/mainwindow.h"
#include "stream/ffmpeglogging.h"
#include "support/fixtures.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

namespace
{

QByteArray camera_list(int cameras)
{
    QByteArray list = "[";
    for (int i = 0; i < cameras; ++i)
        list += QStringLiteral(R"(%1{"protocol":"rtsp","ip":"10.0.0.%2","port":554})")
                    .arg(i ? QStringLiteral(",") : QString())
                    .arg(i + 1)
                    .toUtf8();
    return list + "]";
}

// The window at a size, with its layout settled.
void settle(MainWindow& window, QSize size)
{
    window.resize(size);
    // The first pass delivers the resize and whatever it queued, activate() then forces the layout
    // to recompute, and the second pass handles the events that this posts.
    QApplication::processEvents();
    window.layout()->activate();
    QApplication::processEvents();
}

// A tab bar of the window that offers this panel's title.
bool offered_by_a_tab(const MainWindow& window, const QDockWidget* panel)
{
    for (const QTabBar* bar : window.findChildren<QTabBar*>()) {
        // A tab that is hidden or partly outside the window can't be relied on for reaching the
        // panel, so it doesn't count. mapTo() puts the bar in the coordinates of window.rect(),
        // whose origin is 0,0.
        if (!bar->isVisible() ||
            !window.rect().contains(QRect(bar->mapTo(&window, QPoint()), bar->size())))
            continue;
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == panel->windowTitle())
                return true;
    }
    return false;
}

// Why a panel cannot be used as it stands, or an empty text.
QString fault_of(const MainWindow& window, const QDockWidget* panel)
{
    // A floating panel is a window of its own, so the main window's bounds and the other panels
    // don't constrain it.
    if (panel->isFloating())
        return {};
    const QRect inside = window.rect();
    // A tabbed panel behind another is hidden, or kept outside the window by
    // the toolkit: its tab reaches it.
    const bool behind_a_tab =
        !window.tabifiedDockWidgets(const_cast<QDockWidget*>(panel)).isEmpty() &&
        !inside.intersects(panel->geometry());
    // Panels out of sight are judged by their tab alone. The measurements below would be
    // meaningless for them, so both outcomes return here. A closed panel has no tab and is
    // reported.
    if (!panel->isVisible() || behind_a_tab)
        return offered_by_a_tab(window, panel) ? QString() : QStringLiteral("hidden, no tab");
    // Only panels really occupying space in the window can cover this one. Those kept outside by
    // tabbing are left out.
    QList<QRect> others;
    for (const QDockWidget* other : window.findChildren<QDockWidget*>())
        if (other != panel && other->isVisible() && !other->isFloating() &&
            inside.intersects(other->geometry()))
            others << other->geometry();
    // The title bar: the strip above the panel's content.
    const QRect frame = panel->geometry();
    // The title height is derived: a frame starting at 30 with content at 52 leaves a strip of 22.
    // If the content starts at the frame's top, the strip is empty and is reported below. The
    // panel must have a content widget.
    const QRect content(panel->widget()->mapTo(&window, QPoint()), panel->widget()->size());
    const QRect title(frame.left(), frame.top(), frame.width(), content.top() - frame.top());
    QList<QPair<QString, QRect>> parts{{QStringLiteral("title"), title}};
    for (const QPushButton* button : panel->findChildren<QPushButton*>()) {
        if (button->width() < button->minimumSizeHint().width() ||
            button->height() < button->minimumSizeHint().height())
            return button->text() + QStringLiteral(" squashed");
        parts << qMakePair(button->text(), QRect(button->mapTo(&window, QPoint()), button->size()));
    }
    // The first fault found is returned, title before buttons. Panels that merely touch don't
    // intersect, so neighbours sharing an edge pass.
    for (const auto& [name, rect] : parts) {
        if (rect.isEmpty() || !inside.contains(rect))
            return name + QStringLiteral(" outside the window");
        for (const QRect& other : others)
            if (other.intersects(rect))
                return name + QStringLiteral(" covered");
    }
    return {};
}

QStringList faults(const MainWindow& window)
{
    QStringList result;
    for (const auto& cam : window.cameras()) {
        if (!cam->dock)
            result << QStringLiteral("camera without a panel");
        else if (const QString why = fault_of(window, cam->dock); !why.isEmpty())
            result << cam->dock->windowTitle() + QStringLiteral(": ") + why;
    }
    return result;
}

} // namespace

class TestDockLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quiet_ffmpeg_logging(); }
    void init();
    void cleanup() { _home.reset(); }
    void every_panel_usable_data();
    void every_panel_usable();
    void panels_side_by_side_while_they_fit_data();
    void panels_side_by_side_while_they_fit();
    void one_camera_fills_the_window();
    void closed_panel_comes_back_from_the_view_menu();
    void title_follows_the_record();

private:
    // Replaced for each test and each data row, so an arrangement saved by one can't leak into the
    // next. The windows are locals of the test functions and are gone before cleanup() drops it.
    std::unique_ptr<TemporaryHome> _home;
};

void TestDockLayout::init()
{
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestDockLayout::every_panel_usable_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("saved_at");

    // "Maximised" is a full-HD screen less its panel; an empty saved_at is a
    // fresh dock view, otherwise the arrangement saved at that size is restored.
    const QSize default_size(1000, 700);
    const QSize maximised(1920, 1050);
    // Five counts with five rows each make 25 runs. A default QSize is invalid, which is how the
    // test recognises a fresh row.
    for (int n : {1, 3, 4, 8, 16}) {
        QTest::addRow("%d fresh, default size", n) << n << default_size << QSize();
        QTest::addRow("%d fresh, maximised", n) << n << maximised << QSize();
        QTest::addRow("%d restored, default size", n) << n << default_size << default_size;
        QTest::addRow("%d restored at default size, saved maximised", n)
            << n << default_size << maximised;
        QTest::addRow("%d restored maximised, saved at default size", n)
            << n << maximised << default_size;
    }
}

void TestDockLayout::every_panel_usable()
{
    QFETCH(int, cameras);
    QFETCH(QSize, size);
    QFETCH(QSize, saved_at);
    QVERIFY(write_all(config_paths::cameras_json(), camera_list(cameras)));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Saving happens on leaving the dock view, so this goes in and out once at the saved size. The
    // resize below then takes place in the grid, and the next switch has to restore the
    // arrangement at a different size.
    if (saved_at.isValid()) {
        settle(window, saved_at);
        window.toggle_view_mode();
        settle(window, saved_at);
        window.toggle_view_mode(); // back to the grid: the arrangement is saved
        QApplication::processEvents();
    }
    settle(window, size);
    window.toggle_view_mode();
    settle(window, size);
    QVERIFY2(faults(window).isEmpty(), qPrintable(faults(window).join(QStringLiteral("; "))));
    // Made smaller again, the panels still fit.
    if (size.width() > 1000) {
        settle(window, QSize(1000, 700));
        // Retried for a while, since rearranging after shrinking an open dock view may need
        // further turns of the event loop.
        QTRY_COMPARE(faults(window), QStringList());
    }
}

void TestDockLayout::panels_side_by_side_while_they_fit_data()
{
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("side_by_side");

    // As many panels side by side as the grid shows cells of a 16:9
    // picture 320 pixels wide; tabs only beyond that.
    QTest::newRow("4 in the default window") << 4 << QSize(1000, 700) << 4;
    QTest::newRow("9 maximised") << 9 << QSize(1920, 1050) << 9;
    // Twelve panels are expected in view, and the other four must be reachable through tabs.
    QTest::newRow("16 maximised: tabs beyond what fits") << 16 << QSize(1920, 1050) << 12;
}

void TestDockLayout::panels_side_by_side_while_they_fit()
{
    QFETCH(int, cameras);
    QFETCH(QSize, size);
    QFETCH(int, side_by_side);
    QVERIFY(write_all(config_paths::cameras_json(), camera_list(cameras)));
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    settle(window, size);
    window.toggle_view_mode();
    settle(window, size);
    int shown = 0;
    for (const auto& cam : window.cameras()) {
        const QDockWidget* panel = cam->dock;
        QVERIFY(panel);
        // A panel behind a tab may be hidden, moved outside or fully covered, depending on how the
        // toolkit handles it; each case must stay out of the count.
        if (!panel->isVisible() || !window.rect().intersects(panel->geometry()) ||
            panel->visibleRegion().isEmpty())
            continue;
        ++shown;
        const ZoomLabel* view = panel->findChild<ZoomLabel*>();
        // 320 pixels wide at 16:9 is 180 high, so panels can't reach the expected count by
        // shrinking their pictures.
        QVERIFY2(view->width() >= 320 && view->height() >= 180,
                 qPrintable(QStringLiteral("%1x%2").arg(view->width()).arg(view->height())));
    }
    QCOMPARE(shown, side_by_side);
    QCOMPARE(faults(window), QStringList());
}

void TestDockLayout::one_camera_fills_the_window()
{
    QVERIFY(write_all(config_paths::cameras_json(), camera_list(1)));
    MainWindow window;
    window.show();
    settle(window, QSize(1000, 700));
    window.toggle_view_mode();
    settle(window, QSize(1000, 700));
    const QDockWidget* panel = window.cameras()[0]->dock;
    // At a width of 1000 the integer limit is 900, so the panel needs at least 901 pixels. The
    // label likewise needs more than 350 of 700.
    QVERIFY(panel->width() > window.width() * 9 / 10);
    QVERIFY(window.cameras()[0]->label->height() > window.height() / 2);
}

void TestDockLayout::closed_panel_comes_back_from_the_view_menu()
{
    QVERIFY(write_all(config_paths::cameras_json(), camera_list(3)));
    MainWindow window;
    window.show();
    settle(window, QSize(1000, 700));
    QVERIFY(!window.panels_menu()->isEnabled()); // nothing to toggle in the grid
    window.toggle_view_mode();
    settle(window, QSize(1000, 700));
    QDockWidget* panel = window.cameras()[1]->dock;
    panel->close();
    // isHidden() reports the panel's own explicit state, whereas isVisible() would also depend on
    // its parents.
    QVERIFY(panel->isHidden());

    QAction* toggle = nullptr;
    for (QAction* action : window.panels_menu()->actions())
        if (action->text() == panel->windowTitle())
            toggle = action;
    QVERIFY(toggle);
    QVERIFY(window.panels_menu()->isEnabled());
    QVERIFY(!toggle->isChecked());
    toggle->trigger();
    QVERIFY(!panel->isHidden());
    // Showing the panel again isn't enough: it must also get a usable place or a tab once the
    // layout has settled.
    settle(window, QSize(1000, 700));
    QCOMPARE(faults(window), QStringList());
}

void TestDockLayout::title_follows_the_record()
{
    QVERIFY(write_all(config_paths::cameras_json(), camera_list(2)));
    MainWindow window;
    // The window is never shown or settled here, as only texts are compared.
    window.toggle_view_mode();
    CameraEntry& cam = *window.cameras()[0];
    QCOMPARE(cam.dock->windowTitle(), QStringLiteral("10.0.0.1"));
    CameraConfig edited = cam.settings;
    edited["ip"] = "10.0.0.99";
    window.on_new(cam, edited);
    QCOMPARE(cam.dock->windowTitle(), QStringLiteral("10.0.0.99"));
    QCOMPARE(cam.label->caption(), QStringLiteral("10.0.0.99"));
    // The menu action has to follow as well, or the panel would be listed under its old address.
    QCOMPARE(cam.dock->toggleViewAction()->text(), QStringLiteral("10.0.0.99"));
}

// Supplies a main() with the QApplication that widgets need. The moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDockLayout)
#include "test_docklayout.moc"
