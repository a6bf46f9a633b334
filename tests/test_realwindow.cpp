// What only a real window with a window manager shows: run through
// scripts/in-real-window.sh (Xvfb and openbox) on the xcb platform.
#include "core/configpaths.h"
#include "gui/cameraentry.h"
#include "gui/camerasettings.h"
#include "gui/mainwindow.h"
#include "gui/ptzoverlay.h"
#include "support/fakeonvifdevice.h"
#include "support/fixtures.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>

// The tests share one home, made before the first of them, so what one test leaves there is what
// the next one starts with.
class TestRealWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void f11_and_escape_return_to_the_state_before();
    void maximised_window_comes_back_maximised();
    void settings_form_holds_every_field_uncut();
    void steering_controls_show_under_the_pointer_uncut();

private:
    std::unique_ptr<TemporaryHome> _home;
};

void TestRealWindow::initTestCase()
{
    // A skip here skips every test of the class, so none of them runs without its home.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a real window: run under scripts/in-real-window.sh with QT_QPA_PLATFORM=xcb");
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestRealWindow::f11_and_escape_return_to_the_state_before()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Key presses and focus depend on the window being active, so the test waits for that before
    // the first key.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QRect screen = window.screen()->geometry();
    const QRect normal = window.geometry();

    QTest::keyClick(&window, Qt::Key_F11);
    // The window manager answers in its own time: state and geometry are each waited for, as one
    // can change before the other.
    QTRY_VERIFY(window.isFullScreen());
    QTRY_COMPARE(window.geometry(), screen);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isFullScreen());
    // Only the size is compared, so the window may come back at another position.
    QTRY_COMPARE(window.geometry().size(), normal.size());

    // A maximised window is maximised again, not put back to its normal size.
    window.showMaximized();
    QTRY_VERIFY(window.isMaximized());
    // The state can be reported before the new size is there; without this wait, the size kept
    // below could still be the normal one.
    QTRY_VERIFY(window.geometry().width() > normal.width());
    const QRect maximised = window.geometry();
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_VERIFY(window.isFullScreen());
    QTRY_COMPARE(window.geometry(), screen);
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isFullScreen());
    QTRY_VERIFY(window.isMaximized());
    QTRY_COMPARE(window.geometry().size(), maximised.size());
    // The frame counts the title bar and borders too, so these must also lie within the area that
    // panels leave free.
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
}

void TestRealWindow::maximised_window_comes_back_maximised()
{
    // Outlives the first window, so that the second can be compared with it.
    QRect maximised;
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        QTRY_VERIFY(window.isMaximized());
        // Waits for a real size before it is kept as the one to come back to.
        QTRY_VERIFY(window.geometry().width() > window.minimumWidth());
        maximised = window.geometry();
        window.close();
    }
    // The first window is closed and destroyed by now. This one is only shown, never told to
    // maximise, so its state has to come from what the first one left behind.
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.isMaximized());
    QTRY_COMPARE(window.geometry().size(), maximised.size());
    QVERIFY(window.screen()->availableGeometry().contains(window.frameGeometry()));
}

void TestRealWindow::settings_form_holds_every_field_uncut()
{
    CameraSettings dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect inside = dialog.rect();
    QList<QWidget*> controls{
        dialog.name_line_edit,     dialog.protocol_line_edit,  dialog.user_line_edit,
        dialog.password_line_edit, dialog.ip_line_edit,        dialog.port_line_edit,
        dialog.stream_combo,       dialog.video_res_combo_box, dialog.test_button,
        dialog.add_button,         dialog.cancel_button};
    // The result label is left out of all the checks below, so it may be hidden or overlap a
    // field.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label != dialog.test_result_label)
            controls << label;
    for (QWidget* control : controls) {
        // Mapped to the dialog, since a control's own geometry is relative to its parent, which
        // need not be the dialog.
        const QRect at(control->mapTo(&dialog, QPoint(0, 0)), control->size());
        const QString what = control->objectName() + QLatin1Char(' ') +
                             control->metaObject()->className() + QLatin1Char(' ') +
                             control->accessibleName();
        QVERIFY2(control->isVisible(), qPrintable(what));
        QVERIFY2(inside.contains(at), qPrintable(what));
        // Not squeezed below what it needs to show its text.
        QVERIFY2(at.height() >= control->minimumSizeHint().height(), qPrintable(what));
    }
    // No two fields overlap.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            QVERIFY(!QRect(controls[i]->mapTo(&dialog, QPoint(0, 0)), controls[i]->size())
                         .intersects(QRect(controls[j]->mapTo(&dialog, QPoint(0, 0)),
                                           controls[j]->size())));
}

namespace
{

// Each of the controls' buttons is shown, inside `view`, not squeezed, and
// the one the screen has at its centre (no other widget over it).
void check_buttons_uncut(const PtzOverlay* overlay, const QWidget* view)
{
    // Global coordinates, as QApplication::widgetAt() below takes a global point.
    const QRect inside(view->mapToGlobal(QPoint(0, 0)), view->size());
    for (QToolButton* button : overlay->findChildren<QToolButton*>()) {
        const QRect at(button->mapToGlobal(QPoint(0, 0)), button->size());
        const QByteArray name = button->accessibleName().toUtf8();
        // Points into `name`, which has to live as long as the messages use it.
        const char* what = name.constData();
        QVERIFY2(button->isVisible(), what);
        QVERIFY2(inside.contains(at), what);
        QVERIFY2(at.width() >= button->minimumSizeHint().width() &&
                     at.height() >= button->minimumSizeHint().height(),
                 what);
        QVERIFY2(QApplication::widgetAt(at.center()) == button, what);
    }
    // Clear of the picture's centre and of the caption.
    const QRect overlay_at(overlay->mapTo(view, QPoint(0, 0)), overlay->size());
    QVERIFY(!overlay_at.contains(view->rect().center()));
    // A view that is no ZoomLabel has no caption to keep clear of, and skips this check.
    if (const auto* label = qobject_cast<const ZoomLabel*>(view))
        QVERIFY(!overlay_at.intersects(label->caption_box()));
}

} // namespace

void TestRealWindow::steering_controls_show_under_the_pointer_uncut()
{
    FakeOnvifDevice::Options options;
    options.ptz = true;
    options.profiles = {{"main", "MainStream", 640, 360, "rtsp://127.0.0.1:1/live"}};
    FakeOnvifDevice device(options);
    QVERIFY(device.listening());
    CameraConfig camera = {{"name", "Gate"},       {"protocol", "rtsp"}, {"user", "admin"},
                           {"password", ""},       {"ip", "127.0.0.1"},  {"port", 1},
                           {"stream_path", "live"}};
    // Only the first camera is linked: the copy made next loses the link again. The list must be
    // written before the window is made, as nothing later in the test has it loaded.
    camera["onvif"] = {
        {"device", device.device_address()}, {"profile", "main"}, {"ptz", device.ptz_address()}};
    CameraConfig other = camera;
    other.erase("onvif");
    other["name"] = "Yard";
    write_all(config_paths::cameras_json(),
              QByteArray::fromStdString(CameraConfig::array({camera, other, other, other}).dump()));

    MainWindow window;
    // Four cameras share this size, so the controls have to fit a grid cell much smaller than the
    // window.
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const auto cam = window.cameras()[0];
    QVERIFY(cam->ptz);

    // A grid cell shows them while it has the focus and the pointer is on it.
    ZoomLabel* cell = cam->label;
    PtzOverlay* overlay = cam->ptz->overlay_of(cell);
    QVERIFY(overlay);
    // Not before the cell has the focus; then at once, the pointer resting
    // on it.
    QCursor::setPos(cell->mapToGlobal(QPoint(30, 30)));
    // A second, different point gives a movement inside the cell, not just the pointer's arrival.
    QCursor::setPos(cell->mapToGlobal(QPoint(40, 40)));
    // Waiting for the pointer first gives the next check its meaning: the controls are hidden for
    // want of focus, not because the pointer has yet to arrive.
    QTRY_VERIFY(cell->underMouse());
    QVERIFY(!overlay->isVisible());
    cell->setFocus();
    QTRY_VERIFY(overlay->isVisible());
    check_buttons_uncut(overlay, cell);
    // A failed check in the helper returns only from the helper, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed())
        return;

    // The camera shown alone, on the whole screen.
    window.show_camera_alone(cam);
    QVERIFY(cam->solo_label);
    QWidget* solo = cam->solo_label->window();
    QVERIFY(QTest::qWaitForWindowExposed(solo));
    // Positions are checked only once the window fills the screen, as the controls could still
    // move while it grows.
    QTRY_COMPARE(solo->geometry(), solo->screen()->geometry());
    // Each view of the camera has its own controls, so the cell's overlay cannot stand in for this
    // one.
    PtzOverlay* solo_overlay = cam->ptz->overlay_of(cam->solo_label);
    QVERIFY(solo_overlay);
    // Moved twice as above, but in global coordinates already, since the geometry of a top-level
    // window is given in them.
    QCursor::setPos(solo->geometry().center() + QPoint(20, 20));
    QCursor::setPos(solo->geometry().center() + QPoint(30, 30));
    QTRY_VERIFY(solo_overlay->isVisible());
    check_buttons_uncut(solo_overlay, cam->solo_label);
    solo->close();
}

QTEST_MAIN(TestRealWindow)
#include "test_realwindow.moc"
