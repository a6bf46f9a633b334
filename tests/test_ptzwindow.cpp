#include "core/configpaths.h"
#include "gui/cameraentry.h"
#include "gui/cameraptz.h"
#include "gui/mainwindow.h"
#include "gui/ptzoverlay.h"
#include "support/fakeonvifdevice.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"
#include "view/zoomlabel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

// Steering a camera from the window through its ONVIF device (a fake one on
// loopback that records every request), and linking a camera by hand.
class TestPtzWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void keys_send_one_move_per_press();
    void overlay_and_presets();
    void steering_that_goes_stops_its_camera();
    void camera_that_cannot_move_has_no_controls();
    void failures_are_told_in_the_status_bar();
    void connecting_a_camera_by_hand();

private:
    std::unique_ptr<TemporaryHome> _home;
};

namespace
{

const char* const PASSWORD = "p/a#ss";

FakeOnvifDevice::Options ptz_camera(bool ptz = true)
{
    FakeOnvifDevice::Options options;
    options.password = PASSWORD;
    options.ptz = ptz;
    options.profiles = {{"main", "MainStream", 1280, 720, "rtsp://127.0.0.1:1/live"}};
    options.presets = {{"1", "Gate"}, {"2", "Yard"}};
    return options;
}

// A camera on 127.0.0.1 whose record links it to `device` (none: no link),
// and a second one beside it.
void write_cameras(const FakeOnvifDevice* device, const std::string& password = PASSWORD)
{
    CameraConfig camera = {{"name", "Gate"},        {"protocol", "rtsp"},      {"user", "admin"},
                           {"password", password},  {"ip", "127.0.0.1"},       {"port", 1},
                           {"stream_path", "live"}, {"resolution", {640, 360}}};
    if (device)
        camera["onvif"] = {{"device", device->device_address()},
                           {"profile", "main"},
                           {"ptz", device->ptz_address()}};
    CameraConfig other = camera;
    other["name"] = "Yard";
    other.erase("onvif");
    write_all(config_paths::cameras_json(),
              QByteArray::fromStdString(CameraConfig::array({camera, other}).dump()));
}

QStringList calls_of(const FakeOnvifDevice& device)
{
    QStringList calls;
    for (const std::string& call : device.ptz_calls())
        calls << QString::fromStdString(call);
    return calls;
}

void key(QWidget* to, QEvent::Type type, int code, bool repeat = false,
         Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(type, code, modifiers, QString(), repeat);
    QApplication::sendEvent(to, &event);
}

// The calls since `from`, once the last one asked for is among them: the
// requests go out in order, so none can come later than it.
QStringList calls_until(const FakeOnvifDevice& device, int from, const QString& last)
{
    QStringList calls;
    (void)QTest::qWaitFor(
        [&] {
            calls = calls_of(device).mid(from);
            return calls.contains(last);
        },
        10000);
    return calls;
}

bool shown_window(MainWindow& window)
{
    window.resize(1000, 700);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

} // namespace

void TestPtzWindow::init()
{
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestPtzWindow::cleanup()
{
    _home.reset();
}

void TestPtzWindow::keys_send_one_move_per_press()
{
    FakeOnvifDevice device(ptz_camera());
    write_cameras(&device);
    OutputCapture output;
    MainWindow window;
    QVERIFY(shown_window(window));
    const auto& cam = window.cameras()[0];
    QVERIFY(cam->ptz);
    QVERIFY(!window.cameras()[1]->ptz);
    ZoomLabel* view = cam->label;
    view->setFocus();
    // The presets are asked for once, at the start.
    QCOMPARE(calls_until(device, 0, "GetPresets main"), QStringList{"GetPresets main"});

    // A held arrow key: one move, its repeats nothing, one stop.
    key(view, QEvent::KeyPress, Qt::Key_Left);
    for (int i = 0; i < 5; ++i) {
        key(view, QEvent::KeyRelease, Qt::Key_Left, true);
        key(view, QEvent::KeyPress, Qt::Key_Left, true);
    }
    key(view, QEvent::KeyRelease, Qt::Key_Left);
    QCOMPARE(calls_until(device, 1, "Stop main"),
             (QStringList{"ContinuousMove -0.50 0.00 0.00 main", "Stop main"}));
    // The same hold where the X server did not mark its repeats: releases
    // each followed at once by a press. Still one move and one stop.
    key(view, QEvent::KeyPress, Qt::Key_Left);
    for (int i = 0; i < 5; ++i) {
        key(view, QEvent::KeyRelease, Qt::Key_Left);
        key(view, QEvent::KeyPress, Qt::Key_Left);
    }
    key(view, QEvent::KeyRelease, Qt::Key_Left);
    key(view, QEvent::KeyPress, Qt::Key_Home);
    QCOMPARE(
        calls_until(device, 3, "GotoHomePosition main"),
        (QStringList{"ContinuousMove -0.50 0.00 0.00 main", "Stop main", "GotoHomePosition main"}));

    // Two arrows at once: diagonally, then the one still held; Shift: fast.
    key(view, QEvent::KeyPress, Qt::Key_Up);
    key(view, QEvent::KeyPress, Qt::Key_Right);
    key(view, QEvent::KeyRelease, Qt::Key_Up);
    key(view, QEvent::KeyRelease, Qt::Key_Right);
    key(view, QEvent::KeyPress, Qt::Key_Minus, false, Qt::ShiftModifier);
    key(view, QEvent::KeyRelease, Qt::Key_Minus, false, Qt::ShiftModifier);
    // "+" is typed with Shift, and zooms at the speed of "-".
    key(view, QEvent::KeyPress, Qt::Key_Plus, false, Qt::ShiftModifier);
    key(view, QEvent::KeyRelease, Qt::Key_Plus, false, Qt::ShiftModifier);
    // 2: the second preset; 9: none there, nothing sent.
    key(view, QEvent::KeyPress, Qt::Key_9);
    key(view, QEvent::KeyPress, Qt::Key_2);
    QCOMPARE(
        calls_until(device, 6, "GotoPreset 2 main"),
        (QStringList{"ContinuousMove 0.00 0.50 0.00 main", "ContinuousMove 0.50 0.50 0.00 main",
                     "ContinuousMove 0.50 0.00 0.00 main", "Stop main",
                     "ContinuousMove 0.00 0.00 -1.00 main", "Stop main",
                     "ContinuousMove 0.00 0.00 0.50 main", "Stop main", "GotoPreset 2 main"}));

    // Focus lost while a key is held (its release goes elsewhere): stop.
    key(view, QEvent::KeyPress, Qt::Key_Down);
    window.cameras()[1]->label->setFocus();
    QCOMPARE(calls_until(device, 15, "Stop main"),
             (QStringList{"ContinuousMove 0.00 -0.50 0.00 main", "Stop main"}));

    // Removed while moving: stopped still.
    auto gate = window.cameras()[0];
    gate->label->setFocus();
    key(gate->label, QEvent::KeyPress, Qt::Key_Up);
    QCOMPARE(calls_until(device, 17, "ContinuousMove 0.00 0.50 0.00 main"),
             QStringList{"ContinuousMove 0.00 0.50 0.00 main"});
    window.remove_cam(gate);
    gate.reset();
    QCOMPARE(calls_until(device, 18, "Stop main"), QStringList{"Stop main"});

    // Every request signed with a digest: the password never on the wire,
    // never in a line the program wrote.
    for (const std::string& request : device.requests())
        QVERIFY2(request.find(PASSWORD) == std::string::npos, request.c_str());
    QVERIFY(!output.finish().contains(PASSWORD));
}

void TestPtzWindow::overlay_and_presets()
{
    FakeOnvifDevice device(ptz_camera());
    write_cameras(&device);
    MainWindow window;
    window.onvif().ask_preset_name = [](const QString& name) {
        return name == QLatin1String("Gate") ? QStringLiteral("Door") : QString();
    };
    QVERIFY(shown_window(window));
    const auto& cam = window.cameras()[0];
    ZoomLabel* cell = cam->label;
    PtzOverlay* overlay = cam->ptz->overlay_of(cell);
    QVERIFY(overlay);
    QCOMPARE(overlay->accessibleName(), QStringLiteral("Camera Movement"));
    for (const char* name : {"Up Left", "Up", "Up Right", "Left", "Right", "Down Left", "Down",
                             "Down Right", "Zoom In", "Zoom Out", "Home", "Presets"})
        QVERIFY2(overlay->button(QString::fromLatin1(name)), name);

    // A grid cell shows the controls only while it has the focus.
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), cell->mapToGlobal(QPointF(20, 20)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    cell->clearFocus();
    QApplication::sendEvent(cell, &move);
    QVERIFY(!overlay->isVisible());
    cell->setFocus();
    QApplication::sendEvent(cell, &move);
    QVERIFY(overlay->isVisible());
    // Inside the view, clear of its centre and of its caption.
    QVERIFY(cell->rect().contains(overlay->geometry()));
    QVERIFY(!overlay->geometry().contains(cell->rect().center()));
    QVERIFY(!overlay->geometry().intersects(cell->caption_box()));
    // Hidden after a while without movement.
    QTRY_VERIFY_WITH_TIMEOUT(!overlay->isVisible(), 10000);

    // The camera shown alone: controls without the focus rule.
    window.show_camera_alone(cam);
    QVERIFY(cam->solo_label);
    QVERIFY(QTest::qWaitForWindowExposed(cam->solo_label->window()));
    PtzOverlay* solo = cam->ptz->overlay_of(cam->solo_label);
    QVERIFY(solo);
    QMouseEvent solo_move(QEvent::MouseMove, QPointF(50, 50),
                          cam->solo_label->mapToGlobal(QPointF(50, 50)), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
    QApplication::sendEvent(cam->solo_label.data(), &solo_move);
    QVERIFY(solo->isVisible());
    QVERIFY(!solo->geometry().contains(cam->solo_label->rect().center()));

    // A diagonal button held: one move; let go: one stop. Home.
    calls_until(device, 0, "GetPresets main");
    QToolButton* up_left = solo->button(QStringLiteral("Up Left"));
    QTest::mousePress(up_left, Qt::LeftButton);
    QTest::mouseRelease(up_left, Qt::LeftButton);
    QTest::mouseClick(solo->button(QStringLiteral("Home")), Qt::LeftButton);
    QCOMPARE(
        calls_until(device, 1, "GotoHomePosition main"),
        (QStringList{"ContinuousMove -0.50 0.50 0.00 main", "Stop main", "GotoHomePosition main"}));

    // The Presets menu: the device's presets by name, then saving one.
    QMenu* menu = solo->button(QStringLiteral("Presets"))->menu();
    emit menu->aboutToShow();
    QStringList items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items << action->text();
    QCOMPARE(items, (QStringList{"&1 Gate", "&2 Yard", "Save Current Position…"}));
    menu->actions().at(1)->trigger();
    menu->actions().last()->trigger();
    // The preset commands, once each and in this order; on a busy machine
    // other requests of the camera's views may come between them.
    const QStringList asked = calls_until(device, 4, "SetPreset Door main")
                                  .filter(QRegularExpression("^(Goto|Set)Preset "));
    QCOMPARE(asked, (QStringList{"GotoPreset 2 main", "SetPreset Door main"}));
    // The list is asked for again and the menu names the new one.
    calls_until(device, 6, "GetPresets main");
    QTRY_VERIFY_WITH_TIMEOUT(cam->ptz->control().presets().size() == 3, 10000);
    emit menu->aboutToShow();
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("&3 Door"));
    cam->solo_label->window()->close();
}

void TestPtzWindow::steering_that_goes_stops_its_camera()
{
    FakeOnvifDevice device(ptz_camera());
    auto ptz = std::make_unique<CameraPtz>(
        OnvifLink{device.device_address(), "main", device.ptz_address()},
        OnvifLogin{"admin", PASSWORD});
    ZoomLabel view;
    ptz->attach(&view, false);
    calls_until(device, 0, "GetPresets main");
    key(&view, QEvent::KeyPress, Qt::Key_Right);
    calls_until(device, 1, "ContinuousMove 0.50 0.00 0.00 main");
    // Gone with the key held (its view keeps no focus to lose): stopped.
    ptz.reset();
    QCOMPARE(calls_of(device).mid(1),
             (QStringList{"ContinuousMove 0.50 0.00 0.00 main", "Stop main"}));
}

void TestPtzWindow::camera_that_cannot_move_has_no_controls()
{
    FakeOnvifDevice device(ptz_camera(false));
    write_cameras(nullptr);
    // Linked to a device without PTZ: no "ptz" member.
    CameraConfig list = CameraConfig::parse(read_all(config_paths::cameras_json()).toStdString());
    list[0]["onvif"] = {{"device", device.device_address()}, {"profile", "main"}};
    write_all(config_paths::cameras_json(), QByteArray::fromStdString(list.dump()));
    MainWindow window;
    QVERIFY(shown_window(window));
    for (const auto& cam : window.cameras()) {
        QVERIFY(!cam->ptz);
        QVERIFY(cam->label->findChildren<PtzOverlay*>().isEmpty());
        cam->label->setFocus();
        key(cam->label, QEvent::KeyPress, Qt::Key_Left);
        key(cam->label, QEvent::KeyRelease, Qt::Key_Left);
    }
    window.show_camera_alone(window.cameras()[0]);
    QVERIFY(window.cameras()[0]->solo_label->findChildren<PtzOverlay*>().isEmpty());
    window.cameras()[0]->solo_label->window()->close();
    QVERIFY(device.actions().empty());
}

void TestPtzWindow::failures_are_told_in_the_status_bar()
{
    FakeOnvifDevice device(ptz_camera());
    write_cameras(&device, "guess");
    MainWindow window;
    QVERIFY(shown_window(window));
    const auto& cam = window.cameras()[0];
    cam->label->setFocus();
    key(cam->label, QEvent::KeyPress, Qt::Key_Right);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.status()->currentMessage(),
        QStringLiteral("Gate: could not move (the camera refused the sign-in)"), 10000);
    key(cam->label, QEvent::KeyRelease, Qt::Key_Right);
    QVERIFY(calls_of(device).isEmpty());
    QVERIFY(!window.status()->currentMessage().contains("guess"));
}

void TestPtzWindow::connecting_a_camera_by_hand()
{
    FakeOnvifDevice device(ptz_camera());
    write_cameras(nullptr);
    MainWindow window;
    QVERIFY(shown_window(window));
    const auto& gate = window.cameras()[0];
    const auto& yard = window.cameras()[1];
    QVERIFY(!gate->ptz);

    // Nothing there: said so, nothing written.
    window.connect_onvif(yard, closed_port());
    QTRY_VERIFY_WITH_TIMEOUT(window.status()->currentMessage().startsWith(
                                 QStringLiteral("Yard: no ONVIF device at port")),
                             10000);
    QVERIFY(!yard->settings.contains("onvif"));

    // Through the menu's action, with the port asked for.
    const std::string port =
        device.device_address().substr(device.device_address().rfind(':') + 1, std::string::npos);
    window.onvif().ask_onvif_port = [&](const QString& name) -> std::optional<int> {
        return name == QLatin1String("Gate") ? std::optional<int>(std::stoi(port)) : std::nullopt;
    };
    window.set_current_camera(gate);
    QAction* connect_action = nullptr;
    for (QAction* action : window.camera_actions())
        if (action->text() == QStringLiteral("Connect ONVIF…"))
            connect_action = action;
    QVERIFY(connect_action);
    connect_action->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(window.status()->currentMessage(),
                              QStringLiteral("Gate: linked to its ONVIF device, which can move it"),
                              10000);
    QCOMPARE(QString::fromStdString(gate->settings["onvif"].dump()),
             QString::fromStdString(CameraConfig({{"device", device.device_address()},
                                                  {"profile", "main"},
                                                  {"ptz", device.ptz_address()}})
                                        .dump()));
    // Kept in the list file, and the camera steers now.
    const CameraConfig saved =
        CameraConfig::parse(read_all(config_paths::cameras_json()).toStdString());
    QCOMPARE(saved[0]["onvif"].dump(), gate->settings["onvif"].dump());
    QVERIFY(!saved[1].contains("onvif"));
    QVERIFY(gate->ptz);
    QVERIFY(gate->ptz->overlay_of(gate->label));

    // A refused sign-in: said so, the record unchanged.
    yard->settings["password"] = "guess";
    window.connect_onvif(yard, std::stoi(port));
    QTRY_COMPARE_WITH_TIMEOUT(window.status()->currentMessage(),
                              QStringLiteral("Yard: the ONVIF device refused the sign-in"), 10000);
    QVERIFY(!yard->settings.contains("onvif"));
    for (const std::string& request : device.requests())
        QVERIFY2(request.find(PASSWORD) == std::string::npos, request.c_str());
}

QTEST_MAIN(TestPtzWindow)
#include "test_ptzwindow.moc"
