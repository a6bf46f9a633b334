/*
 * Drives a real MainWindow through its dock view: switching views, saving and restoring the
 * arrangement, adding, editing and removing cameras, snapshots, and which panels decode. Cameras
 * that a window should start with are written to the temporary home before it is built, because
 * its constructor loads them. The tests then act through panel buttons, window methods and
 * replaceable question hooks, and check widgets, the status message and the files on disk. One
 * RTSP server process serves the whole run; where connections must be counted or frozen, a
 * TcpRelay stands between it and the camera. A ModalHandler has to exist before the call that
 * opens its dialog.
 */
#include "core/configpaths.h"
#include "gui/cameragrid.h"
#include "gui/camerasettings.h"
#include "gui/dockarranger.h"
#include "gui/mainwindow.h"
#include "gui/snapshot.h"
#include "stream/ffmpeglogging.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"
#include "support/rtspserverprocess.h"
#include "support/tcprelay.h"
#include "view/zoomlabel.h"

#include <opencv2/imgcodecs.hpp>

#include <QDockWidget>
#include <QFile>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTest>

namespace
{

// Gives one JSON object, so callers add the array brackets themselves. The values go in unescaped
// and one after another: a quote or backslash would break the JSON, and a percent sign with a
// digit in the address would be taken for a later placeholder.
QByteArray camera_json(const QString& ip, int port = 554, const QString& path = {})
{
    return QString::fromUtf8(R"({"protocol":"rtsp","user":"","password":"","ip":"%1","port":%2,)"
                             R"("stream_path":"%3","resolution":[640,360]})")
        .arg(ip)
        .arg(port)
        .arg(path)
        .toUtf8();
}

// Keeps the order of the camera list and puts an empty string where a camera has no dock, so the
// result has one entry per camera and a missing panel shows up at its place.
QStringList dock_names(const MainWindow& window)
{
    QStringList names;
    for (const auto& cam : window.cameras())
        names << (cam->dock ? cam->dock->objectName() : QString());
    return names;
}

// Works in the dock view alone, because it goes through cam.dock. The text must match exactly; the
// callers click the result straight away, so nullptr is not an answer they can handle.
QPushButton* panel_button(const CameraEntry& cam, const QString& text)
{
    for (auto* button : cam.dock->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// A frame of one colour, blue-green-red as the worker delivers it.
Frame solid_frame(int b, int g, int r)
{
    // cv::Mat takes rows before columns, so this picture is 64 wide and 36 high.
    return Frame(cv::Mat(36, 64, CV_8UC3, cv::Scalar(b, g, r)));
}

} // namespace

// QtTest runs the private slots in the order declared here. It calls initTestCase once, wraps init
// and cleanup around every test, and takes the rows for snapshot_failures from the slot with the
// _data ending.
class TestDockView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void switch_builds_panels_and_back();
    void arrangement_survives_switches_and_restarts();
    void corrupt_state_file_is_reported();
    void camera_added_in_dock_view_gets_a_panel();
    void add_camera_dialog_joins_the_list();
    void snapshot_writes_the_frame_of_the_click();
    void snapshot_failures_data();
    void snapshot_failures();
    void edit_updates_in_place_and_restarts();
    void edit_cancelled_changes_nothing();
    void remove_keeps_the_other_panels_and_saves();
    void close_writes_dock_state_only_in_dock_view();
    void unseen_panels_decode_nothing();

private:
    // Both paths are asked for at every use and not kept, since init() gives each test another
    // home.
    QString cameras_json() const { return config_paths::cameras_json(); }
    QString state_file() const { return config_paths::dock_state_file(); }

    // Replaced before each test and dropped after it, so no camera list or dock state leaks into
    // the next one.
    std::unique_ptr<TemporaryHome> _home;
    // Started once and shared, because it holds nothing that a test changes; it goes with the test
    // object.
    std::unique_ptr<RtspServerProcess> _server;
};

// If a check fails here, QtTest runs none of the tests, so they may rely on the server being up.
void TestDockView::initTestCase()
{
    quiet_ffmpeg_logging();
    // The one stream is 640 by 360, the size that the edit test expects the window to learn.
    _server = std::make_unique<RtspServerProcess>(QStringList{"--mount", "/sd=640x360"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

// Also runs before each data row, so both rows of snapshot_failures begin with an empty home.
void TestDockView::init()
{
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

// Runs after a failed test too. The windows are locals of the tests, so they are already destroyed
// when the home goes.
void TestDockView::cleanup()
{
    _home.reset();
}

void TestDockView::switch_builds_panels_and_back()
{
    write_all(cameras_json(), R"([{"ip": "10.0.0.1"}, {"port": 554}, {"ip": ""}])");
    MainWindow window;
    window.toggle_view_mode();
    QVERIFY(!window.is_grid_mode());
    QCOMPARE(window.stack()->currentWidget(), window.dock_panel());
    // The cameras have left the grid layout completely; below, their labels are found inside the
    // dock containers instead.
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 0);
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Switched to Dock view"));
    QCOMPARE(dock_names(window), (QStringList{"dock_camera_0", "dock_camera_1", "dock_camera_2"}));
    const QStringList titles{"10.0.0.1", "Camera", ""};
    for (std::size_t i = 0; i < 3; ++i) {
        const CameraEntry& cam = *window.cameras()[i];
        QCOMPARE(cam.dock->windowTitle(), titles[int(i)]);
        QCOMPARE(window.dockWidgetArea(cam.dock), Qt::RightDockWidgetArea);
        QCOMPARE(cam.dock->allowedAreas(), Qt::AllDockWidgetAreas);
        QVERIFY(!cam.grid_container);
        QCOMPARE(cam.label->parentWidget(), cam.dock_container.data());
        QStringList buttons;
        for (auto* b : cam.dock_container->findChildren<QPushButton*>())
            buttons << b->text();
        // The list is compared in order, so a button that changes its place in the panel fails as
        // well as a missing one.
        QCOMPARE(buttons, (QStringList{"Start", "Stop", "Snapshot", "Edit", "Remove"}));
    }
    // Entering the dock view writes nothing. The file appears when the view is left, as checked
    // further down.
    QVERIFY(!QFile::exists(state_file()));

    // A QPointer, because the entry lets go of its dock at once while the widget itself lives
    // until the event loop deletes it. The two moments are checked separately.
    QPointer<QDockWidget> old_dock = window.cameras()[0]->dock;
    window.toggle_view_mode();
    QVERIFY(window.is_grid_mode());
    QCOMPARE(window.stack()->currentWidget(), window.grid_panel());
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 3);
    QVERIFY(!window.cameras()[0]->dock);
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Switched to Grid view"));
    QVERIFY(QFile::exists(state_file()));
    QTRY_VERIFY(old_dock.isNull()); // deleted once back in the event loop
}

// Covers both ways an arrangement is saved: leaving the dock view, and closing the window while in
// it.
void TestDockView::arrangement_survives_switches_and_restarts()
{
    write_all(cameras_json(), "[" + camera_json("a") + "," + camera_json("b") + "]");
    {
        // The block destroys this window before the next one is built, so the second can know the
        // arrangement from the files alone.
        MainWindow window;
        window.show();
        window.toggle_view_mode();
        // Panels start on the right, so moving one to the left makes a restored arrangement
        // different from a freshly built one.
        window.addDockWidget(Qt::LeftDockWidgetArea, window.cameras()[1]->dock);
        window.toggle_view_mode();
        // Capturing begins after the view was left, so the comparison sees just what entering it
        // again prints.
        OutputCapture out;
        window.toggle_view_mode();
        QCOMPARE(out.finish(), QByteArray("Dock state restored\n"));
        QVERIFY(window.docks()->dock_state_restored());
        QCOMPARE(window.dockWidgetArea(window.cameras()[1]->dock), Qt::LeftDockWidgetArea);
        QCOMPARE(window.dockWidgetArea(window.cameras()[0]->dock), Qt::RightDockWidgetArea);
        // No toggle follows this move, so finding the panel at the top in the next window proves
        // that the close saved it.
        window.addDockWidget(Qt::TopDockWidgetArea, window.cameras()[0]->dock);
        window.close(); // in the dock view: the arrangement is written
    }
    // The next start opens in the view it was left in, arranged as it was.
    MainWindow again;
    again.show();
    // Nothing is toggled in this window: the view mode itself was remembered too.
    QVERIFY(!again.is_grid_mode());
    QCOMPARE(again.dockWidgetArea(again.cameras()[0]->dock), Qt::TopDockWidgetArea);
    QCOMPARE(again.dockWidgetArea(again.cameras()[1]->dock), Qt::LeftDockWidgetArea);
}

void TestDockView::corrupt_state_file_is_reported()
{
    write_all(cameras_json(), "[" + camera_json("a") + "]");
    write_all(state_file(), "this is not a saved state");
    MainWindow window;
    OutputCapture out;
    window.toggle_view_mode();
    const QByteArray printed = out.finish();
    // The prefix is 21 bytes long, so a size above 30 means that a reason follows it and not just
    // a line end.
    QVERIFY2(printed.startsWith("Dock restore failed: ") && printed.size() > 30,
             printed.constData());
    // A state that cannot be read costs the arrangement and nothing else: the camera is still
    // listed and has its panel.
    QVERIFY(!window.docks()->dock_state_restored());
    QCOMPARE(window.cameras().size(), std::size_t(1));
    QVERIFY(window.cameras()[0]->dock);
}

void TestDockView::camera_added_in_dock_view_gets_a_panel()
{
    write_all(cameras_json(), "[" + camera_json("a") + "]");
    MainWindow window;
    // The first switch finds no state file, the second writes one on leaving, and the third
    // restores it. Adding is then tested with a restored state in place.
    window.toggle_view_mode();
    window.toggle_view_mode();
    window.toggle_view_mode(); // dock view, state restored
    OutputCapture out;
    window._create_camera_from_settings(CameraConfig{{"ip", "b"}});
    // Both restore messages, of success and of failure, begin with "Dock". Their absence shows
    // that the new panel did not make the window load the arrangement again, which would undo
    // moves made since.
    QVERIFY(!out.finish().contains("Dock"));
    QCOMPARE(dock_names(window), (QStringList{"dock_camera_0", "dock_camera_1"}));
    QCOMPARE(window.dockWidgetArea(window.cameras()[1]->dock), Qt::RightDockWidgetArea);
    // The new camera goes to the view in use and not to the hidden grid. It is saved at once but
    // not started.
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 0);
    QVERIFY(!window.cameras()[1]->thread->isRunning());
    QVERIFY(read_all(cameras_json()).contains("\"b\""));
}

void TestDockView::add_camera_dialog_joins_the_list()
{
    MainWindow window;
    // Set up before the dialog opens, since open_add_dialog() returns with the camera already
    // added. The cast leaves other modal windows alone.
    ModalHandler fill([](QWidget* modal) {
        if (auto* dialog = qobject_cast<CameraSettings*>(modal)) {
            dialog->ip_line_edit->setText(QStringLiteral("192.0.2.10"));
            dialog->password_line_edit->setText(QStringLiteral("pw"));
            dialog->user_line_edit->setText(QStringLiteral("u"));
            dialog->add_button->click();
        }
    });
    window.open_add_dialog();
    QCOMPARE(window.cameras().size(), std::size_t(1));
    const CameraConfig& settings = window.cameras()[0]->settings;
    // Port and resolution were not typed, so 554 and 1280 by 720 are the dialog's defaults; the
    // url is put together from the fields. Comparing the dumped text fixes the order of the keys
    // as well as their values.
    const QString expected =
        QString::fromUtf8(R"({"protocol":"rtsp","user":"u","password":"pw","ip":"192.0.2.10",)"
                          R"("port":554,"stream_path":"","resolution":[1280,720],)"
                          R"("url":"rtsp://u:pw@192.0.2.10:554/"})");
    QCOMPARE(QString::fromStdString(settings.dump()), expected);
    QVERIFY(!window.cameras()[0]->thread->isRunning());
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 1);
    QVERIFY(read_all(cameras_json()).contains("192.0.2.10"));
}

void TestDockView::snapshot_writes_the_frame_of_the_click()
{
    write_all(cameras_json(), "[" + camera_json("cam1") + "]");
    MainWindow window;
    window.toggle_view_mode();
    CameraEntry& cam = *window.cameras()[0];

    // No frame has been delivered yet, so the click must end in a message.
    panel_button(cam, QStringLiteral("Snapshot"))->click();
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("No frame to save"));

    // Called directly in place of a worker, so the test decides exactly which frame is current; no
    // stream runs.
    window.on_frame(cam, solid_frame(255, 0, 0)); // blue
    const QString path = _home->path() + QStringLiteral("/shot.png");
    const QString pictures = _home->path() + QStringLiteral("/Pictures");
    QVERIFY(QDir().mkpath(pictures));
    QString suggested;
    const QDateTime before = QDateTime::currentDateTime();
    // Replaces the file question. The red frame arrives while it is open, so a blue file proves
    // that the picture was taken at the click and not after the answer.
    window.ask_snapshot_path = [&](const QString& name) {
        suggested = name;
        window.on_frame(cam, solid_frame(0, 0, 255)); // a newer, red frame arrives meanwhile
        return path;
    };
    panel_button(cam, QStringLiteral("Snapshot"))->click();
    const QDateTime after = QDateTime::currentDateTime();

    // Offered in the Pictures folder, named after the camera.
    const QRegularExpression form(QRegularExpression::escape(pictures) +
                                  QString::fromUtf8(R"(/camera_cam1_(\d{8}_\d{6})\.png$)"));
    const auto match = form.match(suggested);
    QVERIFY2(match.hasMatch(), qPrintable(suggested));
    const QDateTime stamp =
        QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMdd_HHmmss"));
    // The name holds whole seconds. A click at 12:00:05.700 gives the stamp 12:00:05, earlier than
    // the time noted before it, hence one second of slack below. Cutting off the fraction can't
    // make the stamp later, so the upper bound needs none.
    QVERIFY(stamp >= before.addSecs(-1) && stamp <= after);

    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Saved: ") + path);
    // OpenCV reads blue first, and PNG loses nothing, so exact values can be compared. The red
    // frame, or blue with its channels swapped, would give 0 and 255 instead of 255 and 0.
    const cv::Mat written = cv::imread(path.toStdString());
    QCOMPARE(written.cols, 64);
    const cv::Vec3b pixel = written.at<cv::Vec3b>(10, 10);
    QCOMPARE(int(pixel[0]), 255); // blue stays blue
    QCOMPARE(int(pixel[2]), 0);

    // A camera's name makes a file name, never a path elsewhere.
    const QDateTime noon(QDate(2026, 12, 18), QTime(12, 0));
    // The slash becomes an underscore; kept, it would name a file inside a directory
    // "camera_Gate".
    QCOMPARE(snapshot_file_name(QStringLiteral("Gate/North"), noon),
             QStringLiteral("camera_Gate_North_20261218_120000.png"));
    // Two dots leave nothing usable, so the name falls back to "camera" and the word appears
    // twice.
    QCOMPARE(snapshot_file_name(QStringLiteral(".."), noon),
             QStringLiteral("camera_camera_20261218_120000.png"));
    // A line break is replaced in the same way as a slash.
    QCOMPARE(snapshot_file_name(QStringLiteral("Yard\ncam"), noon),
             QStringLiteral("camera_Yard_cam_20261218_120000.png"));

    window.ask_snapshot_path = [](const QString&) { return QString(); }; // cancelled
    // Cleared first, because the "Saved" message of the earlier click would otherwise still be
    // there. An empty path counts as cancelled and leaves the status empty.
    window.status()->clearMessage();
    window.snap_cam(cam);
    QCOMPARE(window.status()->currentMessage(), QString());
}

void TestDockView::snapshot_failures_data()
{
    QTest::addColumn<QString>("name");
    // The first name gives no picture format to write; the second lies in a directory that does
    // not exist.
    QTest::newRow("no extension") << "shot";
    QTest::newRow("directory that cannot be written") << "missing/dir/shot.png";
}

void TestDockView::snapshot_failures()
{
    QFETCH(QString, name);
    MainWindow window;
    // Added in code and left in the grid view, so there is no dock panel to click in and
    // snap_cam() is called directly.
    window._create_camera_from_settings(CameraConfig{{"ip", "c"}});
    CameraEntry& cam = *window.cameras()[0];
    window.on_frame(cam, solid_frame(1, 2, 3));
    const QString path = _home->path() + QLatin1Char('/') + name;
    window.ask_snapshot_path = [&](const QString&) { return path; };
    window.snap_cam(cam);
    const QString shown = window.status()->currentMessage();
    // The prefix has 13 characters, so a longer text carries at least some reason for the user.
    QVERIFY2(shown.startsWith(QStringLiteral("Save failed: ")) && shown.size() > 13,
             qPrintable(shown));
    QVERIFY(!QFile::exists(path));
}

void TestDockView::edit_updates_in_place_and_restarts()
{
    // Two relays lead to the same server, so their counters tell which port the camera is
    // connected to. They are declared before the window and therefore outlive it and its worker.
    TcpRelay first(quint16(_server->port()));
    TcpRelay second(quint16(_server->port()));
    // The record has a key of the user's own and a stream list, and lacks protocol, user and
    // password. This shows what an edit must keep and what it fills in.
    write_all(
        cameras_json(),
        QString::fromUtf8(R"([{"ip":"127.0.0.1","x-mine":true,"port":%1,"stream_path":"sd",)"
                          R"("streams":[{"path":"sd","label":"Main"}],"resolution":[640,480]}])")
            .arg(first.port())
            .toUtf8());
    MainWindow window;
    window.toggle_view_mode();
    CameraEntry& cam = *window.cameras()[0];
    panel_button(cam, QStringLiteral("Start"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!cam.current_frame.empty(), 15000);
    QCOMPARE(first.accepted_clients(), 1);
    // The stream's size, learned at its first picture.
    QTRY_VERIFY(cam.settings["streams"][0].contains("height"));

    // Changes the port alone, so whatever else differs afterwards comes from the edit itself.
    ModalHandler fill([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<CameraSettings*>(modal)) {
            dialog->port_line_edit->setText(QString::number(second.port()));
            dialog->add_button->click();
        }
    });
    panel_button(cam, QStringLiteral("Edit"))->click();
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Camera updated"));
    // Old keys stay in their places and new ones follow at the end. The learned 640 by 360 goes
    // into the stream's entry, while the resolution keeps its 640 by 480. One arg() call fills
    // both places of the port.
    const QString expected =
        QString::fromUtf8(
            R"({"ip":"127.0.0.1","x-mine":true,"port":%1,"stream_path":"sd",)"
            R"("streams":[{"path":"sd","label":"Main","width":640,"height":360}],)"
            R"("resolution":[640,480],"url":"rtsp://127.0.0.1:%1/sd","protocol":"rtsp","user":"",)"
            R"("password":""})")
            .arg(second.port());
    QCOMPARE(QString::fromStdString(cam.settings.dump()), expected);
    // The camera was running before the edit, so it must run after it, now through the second
    // relay, with the old connection closed.
    QVERIFY(cam.thread->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(second.accepted_clients() == 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(first.open_clients(), 0, 5000);
    QCOMPARE(cam.dock->windowTitle(), QStringLiteral("127.0.0.1"));
    // Read back from disk, to show that the stream list and the new port were saved and not just
    // held in memory.
    const CameraConfig saved = CameraConfig::parse(read_all(cameras_json()).toStdString());
    QVERIFY(saved[0].contains("streams"));
    QCOMPARE(saved[0]["port"].get<int>(), int(second.port()));
    window.stop_all();
}

void TestDockView::edit_cancelled_changes_nothing()
{
    write_all(cameras_json(), "[" + camera_json("a") + "]");
    MainWindow window;
    const std::string before = window.cameras()[0]->settings.dump();
    const QByteArray file_before = read_all(cameras_json());
    // The address is changed before the dialog is closed, so there is an edit to throw away;
    // closing an untouched dialog would prove little.
    ModalHandler cancel([](QWidget* modal) {
        if (auto* dialog = qobject_cast<CameraSettings*>(modal)) {
            dialog->ip_line_edit->setText(QStringLiteral("changed"));
            dialog->close();
        }
    });
    window.edit_cam(window.cameras()[0]);
    QCOMPARE(window.cameras()[0]->settings.dump(), before);
    // Compared byte for byte, so even writing the same settings in another layout would be
    // noticed.
    QCOMPARE(read_all(cameras_json()), file_before);
}

// Removes the middle one of three cameras, so that the last one moves from place 2 to place 1 and
// has to be renamed without being rebuilt.
void TestDockView::remove_keeps_the_other_panels_and_saves()
{
    TcpRelay relay(quint16(_server->port()));
    write_all(cameras_json(), "[" + camera_json("a") + "," +
                                  camera_json("127.0.0.1", relay.port(), "sd") + "," +
                                  camera_json("c") + "]");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.toggle_view_mode();
    // A shared pointer of the test's own: it keeps the entry valid through the removal and is
    // given up explicitly further down, so that the worker can go.
    auto middle = window.cameras()[1];
    // Without the interruption the frozen read would block for a minute.
    middle->thread->set_read_timeout_ms(60000);
    window.start_cam(*middle);
    QTRY_VERIFY_WITH_TIMEOUT(!middle->current_frame.empty(), 15000);
    relay.set_frozen(true); // its stop interrupts the blocked read
    // Becomes null when the thread object is deleted, which is how its end is checked below.
    QPointer<StreamThread> worker = middle->thread.get();
    // Data already on its way is still read after the freeze. Once the count stands still, the
    // worker is waiting in a read, the state in which the stop has to work.
    QVERIFY(wait_until_still([&] { return worker->frames_read(); }));
    // The user floated the last panel.
    QPointer<QDockWidget> floated = window.cameras()[2]->dock.data();
    floated->setFloating(true);
    QVERIFY(floated->isFloating());

    // The user is asked first; No keeps everything.
    QStringList asked;
    // Captured by reference, so the same hook refuses the first click and agrees to the second.
    bool answer = false;
    window.ask_remove = [&](const QString& name) {
        asked << name;
        return answer;
    };
    panel_button(*middle, QStringLiteral("Remove"))->click();
    QCOMPARE(asked, QStringList{"127.0.0.1"});
    QCOMPARE(window.cameras().size(), std::size_t(3));

    answer = true;
    // Started after the refused click, so it records what the real removal prints.
    OutputCapture out;
    panel_button(*middle, QStringLiteral("Remove"))->click();
    // No panel is built again: the floating one floats on, the same panel.
    QVERIFY(!out.finish().contains("Rebuild"));
    QVERIFY(std::find(window.cameras().begin(), window.cameras().end(), middle) ==
            window.cameras().end());
    middle.reset(); // the window held the last other reference
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Camera removed"));
    QCOMPARE(window.cameras()[1]->dock.data(), floated.data());
    QVERIFY(floated->isFloating());
    // Named by their new places, as the next start names them, so that the
    // arrangement written at the close is found again.
    QCOMPARE(dock_names(window), (QStringList{"dock_camera_0", "dock_camera_1"}));
    QCOMPARE(window.cameras()[1]->dock->windowTitle(), QStringLiteral("c"));
    // The menu keeps one action for each remaining panel; the removed camera's action is gone.
    QCOMPARE(window.panels_menu()->actions().size(), 2);
    const CameraConfig saved = CameraConfig::parse(read_all(cameras_json()).toStdString());
    QCOMPARE(saved.size(), std::size_t(2));
    QCOMPARE(saved[1]["ip"].get<std::string>(), std::string("c"));

    // Checked without waiting: the removal itself must have ended the thread, although its read
    // would allow a minute.
    QVERIFY(worker.isNull()); // stopped at once, and gone with its camera
    relay.set_frozen(false);
}

// Three closes: in the grid view with no file, in the dock view, and in the grid view with a file
// that must stay as it is.
void TestDockView::close_writes_dock_state_only_in_dock_view()
{
    write_all(cameras_json(), "[" + camera_json("a") + "]");
    {
        MainWindow window;
        window.close();
    }
    QVERIFY(!QFile::exists(state_file()));
    {
        MainWindow window;
        window.toggle_view_mode();
        window.close();
    }
    QVERIFY(QFile::exists(state_file()));
    const QByteArray state = read_all(state_file());
    {
        MainWindow window;
        window.toggle_view_mode();
        window.toggle_view_mode();
        // One of the two switches left the dock view and so wrote the file. Putting the known
        // bytes back makes a later write by the close visible.
        write_all(state_file(), state); // the grid view's close must not touch it
        window.close();
    }
    QCOMPARE(read_all(state_file()), state);
}

// Follows two running cameras through every way of being hidden and seen again: tabs, a camera
// shown alone, and a minimised window.
void TestDockView::unseen_panels_decode_nothing()
{
    write_all(cameras_json(), "[" + camera_json("127.0.0.1", _server->port(), "sd") + "," +
                                  camera_json("127.0.0.1", _server->port(), "sd") + "]");
    MainWindow window;
    window.show();
    // Being seen is what decides here, so the window has to be on screen before the streams start.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.toggle_view_mode();
    const auto front = window.cameras()[0];
    const auto behind = window.cameras()[1];
    window.start_all();
    QTRY_VERIFY_WITH_TIMEOUT(!front->current_frame.empty() && !behind->current_frame.empty(),
                             15000);
    // Side by side both panels are visible, so both decode. This is the state that the changes
    // below are measured against.
    QVERIFY(front->thread->decoding() && behind->thread->decoding());

    // Two panels in one tab group: the one behind the tab decodes nothing.
    window.tabifyDockWidget(front->dock, behind->dock);
    front->dock->raise();
    // Visibility changes arrive through the event loop, so the stop is waited for.
    QTRY_VERIFY(!behind->thread->decoding());
    QVERIFY(front->thread->decoding());
    const int frames = behind->thread->frames_read();
    QVERIFY(wait_until_still([&] { return behind->thread->frames_read(); }));
    // One more is allowed for a frame that was in work when the count was taken.
    QVERIFY(behind->thread->frames_read() <= frames + 1);
    QVERIFY(behind->thread->isRunning()); // its connection is kept

    // Its tab chosen: the last picture, dimmed, until a new one comes.
    const Frame before = behind->current_frame;
    behind->dock->raise();
    QTRY_VERIFY(behind->thread->decoding());
    // Comes straight after decoding resumes and before the wait for a new picture, because that
    // picture ends the dimming.
    QVERIFY(behind->label->stale());
    QTRY_VERIFY_WITH_TIMEOUT(behind->current_frame.pixels() != before.pixels(), 5000);
    QVERIFY(!behind->label->stale());
    QTRY_VERIFY(!front->thread->decoding());

    // A camera shown alone covers the window: only it decodes.
    window.show_camera_alone(front);
    // Its tab is still behind the other, so it is the separate view that makes this camera seen.
    QTRY_VERIFY(front->thread->decoding());
    QTRY_VERIFY(!behind->thread->decoding());
    // Closing the separate view uncovers the tab group again, where the other panel is the raised
    // one; the two cameras swap roles.
    front->solo_label->window()->close();
    QTRY_VERIFY(behind->thread->decoding());
    QTRY_VERIFY(!front->thread->decoding());

    // A minimised window: nothing is seen.
    window.showMinimized();
    // This is the panel in front, so the minimised window is the one thing that can stop it.
    QTRY_VERIFY(!behind->thread->decoding());
    window.showNormal();
    QTRY_VERIFY(behind->thread->decoding());
    window.stop_all();
}

// Creates the QApplication that widgets need before the first test runs.
QTEST_MAIN(TestDockView)
#include "test_dockview.moc"
