/*
 * Drives a real main window through its camera list file, its views, its worker threads and its
 * dialogs, and checks what the user sees against what ends up on disk. A test usually writes the
 * list file, builds a window that loads it, acts through the window's methods or synthetic input,
 * then reads the entries, labels, status bar and file back. One RTSP test server serves most of
 * the playing tests, while tests that count requests start their own. Each test gets a fresh
 * temporary home, so a list has to be written after init() and before the window is built. Playing
 * is asynchronous, hence the waits that keep the event loop running while workers deliver
 * pictures.
 */
#include "core/configpaths.h"
#include "core/windowsettings.h"
#include "gui/cameraerrorbox.h"
#include "gui/cameragrid.h"
#include "gui/camerasettings.h"
#include "gui/dockarranger.h"
#include "gui/gridpager.h"
#include "gui/mainwindow.h"
#include "stream/ffmpeglogging.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"
#include "support/rtspserverprocess.h"
#include "support/tcprelay.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>

namespace
{

// Builds one record of the list as text. The path is pasted in without JSON escaping, so it must
// not hold quotes or backslashes. camera_json(554, "a") gives port 554, stream_path "a" and the
// fixed resolution 640x360. Callers add the brackets and commas of the list themselves.
QByteArray camera_json(int port, const char* path)
{
    return QStringLiteral(R"({"protocol":"rtsp","user":"","password":"","ip":"127.0.0.1",)"
                          R"("port":%1,"stream_path":"%2","resolution":[640,360]})")
        .arg(port)
        .arg(QLatin1String(path))
        .toUtf8();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before and cleanup()
// after each one. A new test therefore needs a declaration here as well as a body. Tests share the
// server but not the home directory, so none may count on a list file left by another.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void construction();
    // Qt Test pairs a slot with the one of the same name ending in _data and runs the test once
    // for each row that it adds. init() and cleanup() run around each row too, so a row starts
    // without the file of the row before.
    void load_messages_data();
    void load_messages();
    void round_trip_keeps_form_and_unknown_members();
    void failed_load_keeps_unread_elements();
    void invalid_file_is_not_lost();
    void outside_edit_is_taken_in_before_the_next_save();
    void unreadable_list_is_told_in_a_box_data();
    void unreadable_list_is_told_in_a_box();
    void password_from_file_is_used_and_written_empty();
    void no_list_file_holds_a_password();
    void grid_follows_the_list();
    void frame_routing_fits_first_frame_only();
    void start_all_and_stop_all_play_cameras();
    void refused_camera_waits_for_an_edit();
    void worker_error_opens_box_then_status();
    void errors_join_one_box_and_views_tell_the_retry();
    void stream_info_in_tool_tips_and_over_pictures();
    void close_stops_workers_and_saves();
    void close_interrupts_a_stalled_camera();
    void views_show_state_caption_and_stale_picture();
    void fresh_view_fits_and_shows_the_last_picture();
    void empty_grid_says_what_to_do();
    void failed_save_is_told_in_the_window();
    void close_with_unsaved_list_can_keep_the_window_open();
    void stop_all_ends_many_playing_cameras_together();
    void shortcuts_and_full_screen();
    void camera_shown_alone_and_back();
    void cameras_are_shown_by_name();
    void menus_name_their_actions_and_keys();
    void grid_cell_menu_and_keys_drive_its_camera();
    void window_comes_back_as_it_was_left();
    void dragging_a_view_reorders_the_grid_and_the_list();
    void grid_pages_hold_what_fits();
    void camera_that_passed_test_starts_on_ok();
    void stream_size_is_learned_and_written_back();
    void view_size_chooses_the_stream();
    void a_stream_that_does_not_open_is_left_for_the_main_one();

private:
    // Asks for the path at each call instead of keeping it, because the home directory is replaced
    // between tests.
    QString cameras_json() const { return config_paths::cameras_json(); }

    // Lives for one test: made in init() and dropped in cleanup(). A window in a test body is a
    // local, so it is destroyed before its home is.
    std::unique_ptr<TemporaryHome> _home;
    // Lives for the whole run, so its request counts add up over the tests. Tests that compare
    // counts use a server of their own.
    std::unique_ptr<RtspServerProcess> _server;
};

// Starts the shared server once. If this check fails, Qt Test runs none of the tests, which spares
// a long row of timeouts with the same cause.
void TestMainWindow::initTestCase()
{
    quiet_ffmpeg_logging();
    // Two picture sizes from one server: "sd" for ordinary playing and the smaller "tiny" for the
    // test with eight cameras at once. A path that is not mounted here, such as "nosuchpath",
    // serves as the refused one.
    _server = std::make_unique<RtspServerProcess>(
        QStringList{"--mount", "/sd=640x360", "--mount", "/tiny=320x180"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

void TestMainWindow::init()
{
    // make_unique builds the new home before the assignment would destroy an old one. cleanup()
    // has already emptied the pointer, so two homes do not overlap.
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

// Qt Test calls this after a failed test as well, so the next one still begins without the old
// home.
void TestMainWindow::cleanup()
{
    _home.reset();
}

// Pins what a window shows when there is no list file: its title, smallest size, status, empty
// grid, dock options and the order of the tool bar. The capture starts before the window is built,
// because the load happens in the constructor and would print from there.
void TestMainWindow::construction()
{
    OutputCapture out;
    MainWindow window;
    QCOMPARE(out.finish(), QByteArray()); // no list file: no console line
    QCOMPARE(window.windowTitle(), QStringLiteral("IP Camera Player - Stable"));
    QCOMPARE(window.minimumSize(), QSize(1000, 700));
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Ready"));
    QVERIFY(window.is_grid_mode());
    QVERIFY(window.cameras().empty());
    QCOMPARE(window.stack()->currentWidget(), window.grid_panel());
    QVERIFY(window.dockOptions().testFlag(QMainWindow::AllowTabbedDocks));
    QVERIFY(window.dockOptions().testFlag(QMainWindow::AllowNestedDocks));

    auto* toolbar = window.findChild<QToolBar*>();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), QStringLiteral("Main"));
    QStringList texts;
    // A separator has no text of its own, so it is written as "|". That way one comparison checks
    // the grouping as well as the order of the actions.
    for (QAction* action : toolbar->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    QCOMPARE(texts, (QStringList{"Start All", "Stop All", "|", "Toggle Grid/Dock", "|",
                                 "Add Camera", "Discover Cameras", "|", "About"}));

    // The handler has to exist before the dialog opens: show_about_dialog() returns after the box
    // is closed, and nothing else here would close it. What it has seen is recorded as the title,
    // " | " and the text, which is the form the checks below rely on.
    ModalHandler closer;
    window.show_about_dialog();
    QCOMPARE(closer.seen.size(), 1);
    QVERIFY(closer.seen[0].startsWith(QStringLiteral("About | Velmora\n\nInfo:")));
    QVERIFY(closer.seen[0].contains(QStringLiteral("\n\nDeveloper: ")));

    QVERIFY(!QFile::exists(cameras_json())); // nothing written by the load
}

// Both rows are lists that load completely. Lists that fail to load leave "Ready" in the status
// bar instead and have their own tests. The count is put into a fixed wording, so one camera reads
// "Loaded 1 cameras".
void TestMainWindow::load_messages_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QString>("status");

    QTest::newRow("empty list") << QByteArray("[]") << 0 << "Loaded 0 cameras";
    QTest::newRow("one camera") << "[" + camera_json(554, "a") + "]" << 1 << "Loaded 1 cameras";
}

// The file is written before the window exists because the constructor reads it. Comparing the
// bytes afterwards, not the parsed list, also catches a load that would merely reformat the file.
void TestMainWindow::load_messages()
{
    QFETCH(QByteArray, content);
    QFETCH(int, cameras);
    QFETCH(QString, status);
    write_all(cameras_json(), content);
    MainWindow window;
    QCOMPARE(int(window.cameras().size()), cameras);
    QCOMPARE(window.status()->currentMessage(), status);
    QCOMPARE(read_all(cameras_json()), content); // loading never writes the file
}

void TestMainWindow::round_trip_keeps_form_and_unknown_members()
{
    write_all(cameras_json(), R"([{"ip": "cam\u00e9", "x-note": "kept", "user": "u",
        "password": "", "port": 8554, "url": "ignored"}])");
    {
        MainWindow window;
        QCOMPARE(window.cameras().size(), std::size_t(1));
        // A missing resolution goes last; the url read from the file is rebuilt.
        const CameraConfig& settings = window.cameras()[0]->settings;
        // In memory the address carries the user and an empty password, "u:@". The file written at
        // the close has the same address without them, so the two expected texts differ on
        // purpose.
        QCOMPARE(QString::fromStdString(settings["url"].get<std::string>()),
                 QStringLiteral("rtsp://u:@cam\u00e9:8554/"));
        window.close();
    }
    // Members stay in the order they were read, and the missing resolution is appended with
    // 1280x720. The indent is two spaces and no line break follows the last bracket. A change to
    // the writer's layout shows up here first.
    const QByteArray expected = R"([
  {
    "ip": "cam\u00e9",
    "x-note": "kept",
    "user": "u",
    "password": "",
    "port": 8554,
    "url": "rtsp://cam\u00e9:8554/",
    "resolution": [
      1280,
      720
    ]
  }
])";
    QCOMPARE(read_all(cameras_json()), expected);
}

// The third element, 42, is no camera record, so loading stops there with two cameras taken in.
// The rest is kept as unread, including {"ip": "after"}, which would have been readable by itself.
// A save must write these elements back and not drop them.
void TestMainWindow::failed_load_keeps_unread_elements()
{
    const QByteArray content =
        "[" + camera_json(1, "a") + "," + camera_json(2, "b") + R"(, 42, {"ip": "after"}])";
    write_all(cameras_json(), content);
    OutputCapture out;
    {
        MainWindow window;
        QCOMPARE(window.cameras().size(), std::size_t(2));
        QCOMPARE(window.status()->currentMessage(), QStringLiteral("Ready"));
        // Adding a camera saves the list at once. The new record goes after the loaded ones and
        // before the unread ones, so the file holds port 1, port 2, "added", 42 and "after": five
        // elements.
        window._create_camera_from_settings({{"ip", "added"}});
    }
    QVERIFY(out.finish().startsWith("Failed to load cameras.json: "));
    const CameraConfig saved = CameraConfig::parse(read_all(cameras_json()).toStdString());
    QCOMPARE(saved.size(), std::size_t(5));
    QCOMPARE(saved[1]["port"].get<int>(), 2);
    QCOMPARE(saved[2]["ip"].get<std::string>(), std::string("added"));
    QVERIFY(saved[3] == CameraConfig(42));
    QCOMPARE(saved[4]["ip"].get<std::string>(), std::string("after"));
}

// The text breaks off inside the first record, so nothing can be taken from it. Building the
// window leaves the file as it is. The first save then writes an empty list, and the old bytes
// must be found next to it under the same name with ".unread" added.
void TestMainWindow::invalid_file_is_not_lost()
{
    const QByteArray content = "[{\"ip\": \"a\"";
    write_all(cameras_json(), content);
    OutputCapture out;
    {
        MainWindow window;
        QVERIFY(window.cameras().empty());
        QCOMPARE(window.status()->currentMessage(), QStringLiteral("Ready"));
        QCOMPARE(read_all(cameras_json()), content);
        window.save_cameras();
    }
    QVERIFY(out.finish().startsWith("Failed to load cameras.json: "));
    QCOMPARE(read_all(cameras_json()), QByteArray("[]"));
    QCOMPARE(read_all(cameras_json() + QStringLiteral(".unread")), content);
}

// Checks the merge of a file changed by someone else with a change made in the window. Starting
// from a and b, the edit leaves a and c, and the window adds d, so the result has to be a, c, d
// both in memory and on disk.
void TestMainWindow::outside_edit_is_taken_in_before_the_next_save()
{
    write_all(cameras_json(), "[" + camera_json(1, "a") + "," + camera_json(2, "b") + "]");
    MainWindow window;
    QCOMPARE(window.cameras().size(), std::size_t(2));
    // A copy of the shared pointer, not of the settings. Comparing it later shows that the merge
    // kept the same entry object, along with its view and worker, and did not rebuild the camera
    // from the file.
    const auto kept = window.cameras()[0];

    // Someone edits the file: removes "b", changes nothing else, adds "c"
    // with a member this program does not know, in a form of their own.
    const QByteArray edited =
        "[" + camera_json(1, "a") + R"(,{"ip":"127.0.0.1","port":3,"stream_path":"c","note":"x"}])";
    write_all(cameras_json(), edited);
    // The window adds "d": the next save takes the edit in first.
    window._create_camera_from_settings({{"ip", "127.0.0.1"}, {"port", 4}, {"stream_path", "d"}});
    QStringList paths;
    for (const auto& cam : window.cameras())
        paths << QString::fromStdString(cam->settings["stream_path"].get<std::string>());
    QCOMPARE(paths, (QStringList{"a", "c", "d"}));
    QCOMPARE(window.cameras()[0], kept); // the same camera keeps its entry
    QCOMPARE(window.status()->currentMessage(),
             QStringLiteral("Cameras saved, with the changes made on disk"));
    const CameraConfig saved = CameraConfig::parse(read_all(cameras_json()).toStdString());
    QCOMPARE(saved.size(), std::size_t(3));
    // The member this program does not know came in through the merge, not through the first load,
    // and has to survive the save in the same way.
    QCOMPARE(saved[1]["note"].get<std::string>(), std::string("x"));
    QCOMPARE(saved[2]["stream_path"].get<std::string>(), std::string("d"));

    // Our own save is no outside change.
    window.save_cameras();
    // The plain message proves that the window remembers what it wrote itself. If it took its own
    // file for an edit, the status would again speak of changes made on disk.
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Cameras saved"));
}

// Three ways to be unreadable: text that ends too early, text that is no JSON at all, and 100
// nested arrays, which are well formed but deeper than the loader accepts. All of them must lead
// to the same box.
void TestMainWindow::unreadable_list_is_told_in_a_box_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("truncated") << QByteArray("[{\"ip\": \"a\"");
    QTest::newRow("not JSON") << QByteArray("cameras: a, b");
    QTest::newRow("nested too deep") << QByteArray(100, '[') + QByteArray(100, ']');
}

// The handler is made after show(), and QTRY_COMPARE then runs the event loop until one box has
// been seen. The box must name both the list file and the place where its old content is kept, so
// that a user can find it.
void TestMainWindow::unreadable_list_is_told_in_a_box()
{
    QFETCH(QByteArray, content);
    write_all(cameras_json(), content);
    OutputCapture out;
    MainWindow window;
    window.show();
    ModalHandler boxes;
    QTRY_COMPARE(boxes.seen.size(), 1);
    // Ends the capture and drops the text. It was there to keep the loader's message out of the
    // test log.
    out.finish();
    const QString seen = boxes.seen.first();
    QVERIFY2(seen.startsWith(QStringLiteral("Camera list unreadable | The camera list ") +
                             cameras_json() + QStringLiteral(" could not be read: ")),
             qPrintable(seen));
    QVERIFY2(seen.contains(cameras_json() + QStringLiteral(".unread")), qPrintable(seen));
    QVERIFY(window.cameras().empty());
}

// A password found in the file stays usable in memory: the address there holds "admin:pw1@". After
// a save the file has an empty password and an address with neither user nor password. The search
// for "pw1" covers the whole text, so a copy in some other member would be noticed too.
void TestMainWindow::password_from_file_is_used_and_written_empty()
{
    write_all(cameras_json(), R"([{"user": "admin", "password": "pw1", "ip": "h"}])");
    MainWindow window;
    QCOMPARE(window.cameras()[0]->settings["url"].get<std::string>(),
             std::string("rtsp://admin:pw1@h:554/"));
    window.save_cameras();
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Cameras saved"));
    const QByteArray text = read_all(cameras_json());
    QVERIFY(!text.contains("pw1"));
    const CameraConfig saved = CameraConfig::parse(text.toStdString());
    QCOMPARE(saved[0]["password"].get<std::string>(), std::string());
    QCOMPARE(saved[0]["url"].get<std::string>(), std::string("rtsp://h:554/"));
}

void TestMainWindow::no_list_file_holds_a_password()
{
    // A list from before: a whole address in "ip", a password in a "url".
    write_all(cameras_json(), R"([{"ip": "rtsp://admin:p/a#s?s@1@127.0.0.1:45113/cam"},
        {"user": "viewer", "ip": "h", "url": "rtsp://viewer:q%2Fr@h:554/x"}])");
    // Each password is listed plainly and as it would look percent-encoded in an address. Two of
    // the encoded forms are only beginnings, so they match whatever way the rest is written.
    const QList<QByteArray> secrets{"p/a#s?s@1", "p%2Fa%23s", "q/r", "q%2Fr", "t#u/v", "t%23u"};
    // Reads the file anew at each call. QVERIFY2 inside a lambda leaves just the lambda: the test
    // is marked as failed but goes on, so the text in `after` is what tells which write was to
    // blame.
    const auto file_holds_no_password = [&](const char* after) {
        const QByteArray text = read_all(cameras_json());
        for (const QByteArray& secret : secrets)
            QVERIFY2(!text.contains(secret), qPrintable(QString::fromLatin1(after) + ": " + text));
    };
    MainWindow window;
    QCOMPARE(window.status()->currentMessage(),
             QStringLiteral("cameras.json held passwords in camera addresses: they move to the "
                            "desktop's secret store at the next save"));
    // Taken in as fields: the camera plays with them.
    QCOMPARE(QString::fromStdString(window.cameras()[0]->settings["url"].get<std::string>()),
             QStringLiteral("rtsp://admin:p/a#s?s@1@127.0.0.1:45113/cam"));
    // The password came from the "url" member and was decoded on the way: q%2Fr has become q/r.
    // The user "viewer" was already a field of the record.
    QCOMPARE(window.cameras()[1]->settings["password"].get<std::string>(), std::string("q/r"));

    // Every way the list is written.
    window.save_cameras();
    file_holds_no_password("save");
    const CameraConfig saved = CameraConfig::parse(read_all(cameras_json()).toStdString());
    QCOMPARE(saved[0]["ip"].get<std::string>(), std::string("127.0.0.1"));
    QCOMPARE(QString::fromStdString(saved[1]["url"].get<std::string>()),
             QStringLiteral("rtsp://h:554/"));
    window._create_camera_from_settings(
        {{"user", "u"}, {"password", "t#u/v"}, {"ip", "127.0.0.1"}, {"stream_path", "n"}});
    file_holds_no_password("add");
    // A copy, because on_new() takes the entry and its new settings as two things. Editing the
    // entry's own settings in place would leave nothing to compare or replace.
    CameraConfig edited = window.cameras()[0]->settings;
    edited["password"] = "t#u/v";
    window.on_new(*window.cameras()[0], edited);
    file_holds_no_password("edit");
    window.move_camera(0, 2);
    file_holds_no_password("reorder");
    window.remove_cam(window.cameras()[1]);
    file_holds_no_password("remove");
    window.close();
    file_holds_no_password("close");
}

// Three cameras fill a grid of two columns row by row. The test also fixes two facts that other
// tests build on: adding a camera does not start its worker, and a relayout replaces the views.
void TestMainWindow::grid_follows_the_list()
{
    MainWindow window;
    for (const char* ip : {"a", "b", "c"})
        window._create_camera_from_settings({{"ip", ip}});
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 3);
    // The points are used as (row, column), not as x and y: the second camera is at row 0, column
    // 1, the third at row 1, column 0.
    const QPoint expected[] = {{0, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 3; ++i) {
        const CameraEntry& cam = *window.cameras()[std::size_t(i)];
        QVERIFY(cam.label && cam.grid_container);
        int row = -1, column = -1, rs = 0, cs = 0;
        window.grid_panel()->grid_layout()->getItemPosition(
            window.grid_panel()->grid_layout()->indexOf(cam.grid_container.data()), &row, &column,
            &rs, &cs);
        QCOMPARE(QPoint(row, column), expected[i]);
        QVERIFY(!cam.thread->isRunning()); // added cameras do not start
    }
    // relayout_grid() deletes the old views before it returns, so a raw pointer to a label is
    // dangling afterwards. Code that keeps a view across a relayout needs a QPointer or has to
    // fetch cam.label again. The new view starts at zoom 1.0, as it has no picture yet.
    QPointer<ZoomLabel> old_view = window.cameras()[0]->label;
    window.relayout_grid();
    QVERIFY(old_view.isNull());
    QCOMPARE(window.cameras()[0]->label->zoom(), 1.0);
}

// Hands frames to the window directly, without a stream. The first one is fitted: 1280x720 into
// 640x480 allows 640/1280 = 0.5 across and 480/720 = 0.67 down, and the smaller one wins, which
// gives a picture of 640x360.
void TestMainWindow::frame_routing_fits_first_frame_only()
{
    MainWindow window;
    window._create_camera_from_settings({{"ip", "a"}});
    CameraEntry& cam = *window.cameras()[0];
    cam.label->resize(640, 480);
    // Blue-green-red in, the right colours on screen.
    window.on_frame(cam, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(255, 0, 0))));
    QVERIFY(cam._fit_init);
    QCOMPARE(cam.label->zoom(), 0.5);
    const QImage shown = cam.label->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(640, 360));
    // OpenCV keeps the channels as blue, green, red, so Scalar(255, 0, 0) is pure blue and has to
    // come out as qRgb(0, 0, 255). Red here would mean that the channels were swapped.
    QCOMPARE(shown.pixel(10, 10), qRgb(0, 0, 255));

    // Later frames are presented without fit.
    cam.label->resize(320, 240);
    // Fitting 1280x720 into 320x240 would give 0.25. The zoom of 0.5 has to stay, because a zoom
    // chosen by the user must not be undone by each new picture. The window is not shown, so no
    // resize event reaches the view in between.
    window.on_frame(cam, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 255, 0))));
    QCOMPARE(cam.label->zoom(), 0.5);

    // A frame that cannot be converted is reported and still stored.
    OutputCapture out;
    // Two channels are no colour format the view can show. The error is printed, not thrown, and
    // the entry still takes the frame. The equal data pointers show that it shares the pixels and
    // does not copy them.
    const Frame two_channels(cv::Mat(10, 10, CV_8UC2, cv::Scalar(7)));
    window.on_frame(cam, two_channels);
    const QByteArray printed = out.finish();
    QVERIFY2(printed.contains("Frame error: "), printed.constData());
    QCOMPARE(cam.current_frame.bgr().data, two_channels.bgr().data);
}

// Plays two cameras on one mount, one written "sd" and the other "/sd", so a path works with and
// without its leading slash. The workers run as soon as start_all() returns, while the pictures
// come later and need the event loop.
void TestMainWindow::start_all_and_stop_all_play_cameras()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "," +
                                  camera_json(_server->port(), "/sd") + "]");
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    window.start_all();
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Starting all"));
    for (const auto& cam : window.cameras())
        QVERIFY(cam->thread->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window.cameras()[0]->current_frame.empty() &&
                                 !window.cameras()[1]->current_frame.empty(),
                             15000);
    const CameraEntry& cam = *window.cameras()[0];
    QVERIFY(cam._fit_init);
    QVERIFY(!cam.label->pixmap().isNull());
    // The expected zoom is computed from the label's real size, since that depends on the style
    // and the bars of the window.
    QCOMPARE(cam.label->zoom(), ZoomGeometry::fit_zoom(QSize(640, 360), cam.label->size()));

    // Start All with cameras already running resumes them; "Starting all" shows last.
    window.start_all();
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Starting all"));

    window.stop_all();
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Stopped all"));
    // Checked without any waiting: stop_all() must not return before the workers have ended. Code
    // that deletes or restarts threads after it depends on this.
    for (const auto& entry : window.cameras())
        QVERIFY(!entry->thread->isRunning());
}

// Follows a camera from refusal to repair. The worker has to end by itself after the refusals, and
// the edit has to start it again, since the test makes no start call after on_new().
void TestMainWindow::refused_camera_waits_for_an_edit()
{
    // A path the camera does not have: two refusals, then no more attempts
    // and the view says how to mend it; the edit plays the camera.
    write_all(cameras_json(), "[" + camera_json(_server->port(), "nosuchpath") + "]");
    MainWindow window;
    window.show();
    ModalHandler boxes;
    window.start_all();
    // Holds the entry by its shared pointer, so it stays valid whatever the window does with its
    // list.
    const auto cam = window.cameras()[0];
    QTRY_COMPARE_WITH_TIMEOUT(cam->label->state_text(),
                              QStringLiteral("No such stream path - Edit to fix"), 20000);
    QTRY_VERIFY(!cam->thread->isRunning());
    CameraConfig edited = cam->settings;
    edited["stream_path"] = "sd";
    window.on_new(*cam, edited);
    QTRY_VERIFY_WITH_TIMEOUT(!cam->current_frame.empty(), 15000);
    window.stop_all();
}

// With a single failed camera the box names its host in the title and has the bare error as its
// text. The box is made first and shown later, which is why its existence and its visibility are
// waited for separately.
void TestMainWindow::worker_error_opens_box_then_status()
{
    write_all(cameras_json(), "[" + camera_json(closed_port(), "x") + "]");
    MainWindow window;
    window.start_all();
    QTRY_VERIFY_WITH_TIMEOUT(window.errors()->box(), 15000);
    QMessageBox* box = window.errors()->box();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Camera error (127.0.0.1)"));
    QCOMPARE(box->text(), QStringLiteral("Connection refused"));
    QTRY_COMPARE(window.status()->currentMessage(), QStringLiteral("Connection refused"));
}

// Three cameras fail for two reasons, and their errors must be gathered in one box. After that the
// test follows the list as it shrinks, the retries in the views, and the end by stop_all().
void TestMainWindow::errors_join_one_box_and_views_tell_the_retry()
{
    write_all(cameras_json(), "[" + camera_json(closed_port(), "a") + "," +
                                  camera_json(closed_port(), "b") + "," +
                                  camera_json(_server->port(), "nosuchpath") + "]");
    MainWindow window;
    window.show();
    window.start_all();
    // The box stays open while errors come: they join its list.
    QTRY_VERIFY_WITH_TIMEOUT(window.errors()->errors().size() == 3, 20000);
    QMessageBox* box = window.errors()->box();
    QVERIFY(box && box->isVisible());
    // Counts the visible message boxes among all top-level windows, so a second box opened beside
    // the known one would be found even though errors() does not report it.
    const QWidgetList windows = QApplication::topLevelWidgets();
    QCOMPARE(
        std::count_if(windows.begin(), windows.end(),
                      [](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->isVisible(); }),
        1);
    QCOMPARE(box->windowTitle(), QStringLiteral("Camera errors"));
    // Named as their views are: apart, though on one host.
    const QString lost_path = QStringLiteral("127.0.0.1:%1/nosuchpath").arg(_server->port());
    QVERIFY2(box->text().contains(lost_path + QStringLiteral(": No such stream path")),
             qPrintable(box->text()));
    // The colon belongs to the list form "name: error", so this counts lines of the list, one for
    // each camera on a closed port.
    QCOMPARE(box->text().count(QStringLiteral(": Connection refused")), 2);
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("3 camera errors"));
    // It holds nothing up: the window takes clicks and keys meanwhile.
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowModality(), Qt::NonModal);
    QVERIFY(!QApplication::activeModalWidget());

    // A camera that plays leaves the list at once.
    auto& found = *window.cameras()[2];
    // Only the changed member is passed. The others keep their values, so the camera goes on using
    // the server's port, now with a path that exists, and starts playing.
    window.on_new(found, CameraConfig::parse(R"({"stream_path":"sd"})"));
    QTRY_VERIFY_WITH_TIMEOUT(window.errors()->errors().size() == 2, 20000);
    QVERIFY(!box->text().contains(lost_path));
    QVERIFY(box->isVisible());

    // Each view says what failed and when the next attempt comes; the
    // attempts are not boxed again.
    for (const std::size_t refusing : {0, 1})
        QTRY_VERIFY_WITH_TIMEOUT(window.cameras()[refusing]->label->state_text().contains(
                                     QLatin1String(" - retrying in ")),
                                 10000);
    QVERIFY(
        window.cameras()[0]->label->state_text().startsWith(QLatin1String("Connection refused")));
    box->done(QMessageBox::Ok);
    QTRY_VERIFY(!window.errors()->box());
    // After the box was closed, a later attempt of the same camera fails again. The countdown in
    // the view proves that attempts go on, and the check that follows proves that they do not
    // bring the box back.
    QTRY_VERIFY_WITH_TIMEOUT(
        window.cameras()[0]->label->state_text().contains(QLatin1String("retrying in 2 s")), 10000);
    QVERIFY(!window.errors()->box());

    // A stopped camera says so, whatever the run sent before it ended.
    window.stop_all();
    // Delivers what the workers had queued for the window before they ended. A late error or retry
    // message handled here must not replace "Stopped" in the views.
    QCoreApplication::processEvents();
    for (const auto& cam : window.cameras())
        QCOMPARE(cam->label->state_text(), QStringLiteral("Stopped"));
}

// The same facts have two places: the tool tip, which is kept up to date in any case, and the line
// over the picture, which appears when Stream Info is on. refresh_stream_facts() is called
// directly so that the test need not wait for a periodic update.
void TestMainWindow::stream_info_in_tool_tips_and_over_pictures()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "]");
    MainWindow window;
    CameraEntry& cam = *window.cameras()[0];
    window.refresh_stream_facts();
    QCOMPARE(cam.label->toolTip(), QStringLiteral("127.0.0.1\nNot playing"));
    QCOMPARE(cam.label->info(), QString());

    window.start_all();
    // A second of pictures gives the rates.
    QTRY_VERIFY_WITH_TIMEOUT(cam.thread->facts().frames_per_second > 10, 20000);
    window.refresh_stream_facts();
    const QString tip = cam.label->toolTip();
    QVERIFY2(tip.startsWith(QLatin1String("127.0.0.1\nH264 640x360, ")), qPrintable(tip));
    QVERIFY2(tip.contains(QLatin1String(" kbit/s, TCP, ")), qPrintable(tip));
    QCOMPARE(cam.label->info(), QString());

    // View > Stream Info (Ctrl+I) shows the same over every picture, and hides it.
    QAction* info = nullptr;
    // The action is found by its text among the window's children, as no accessor for it is used
    // here. Renaming the menu item makes the check below fail.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == QLatin1String("Stream Info"))
            info = action;
    QVERIFY(info);
    QCOMPARE(info->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_I));
    info->trigger();
    QVERIFY(window.stream_info_shown());
    QVERIFY(cam.label->info().startsWith(QLatin1String("H264 640x360, ")));
    info->trigger();
    QCOMPARE(cam.label->info(), QString());

    // Over a stopped camera the state says it: no facts line.
    info->trigger();
    window.stop_all();
    window.refresh_stream_facts();
    QCOMPARE(cam.label->info(), QString());
    QCOMPARE(cam.label->toolTip(), QStringLiteral("127.0.0.1\nNot playing"));
}

// Checks that a close ends the workers, writes the list and leaves no session open at the server.
// The server belongs to this test alone, so the counts of PLAY and TEARDOWN begin at zero and must
// both reach two.
void TestMainWindow::close_stops_workers_and_saves()
{
    RtspServerProcess server({"--mount", "/sd=640x360"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    write_all(cameras_json(), "[" + camera_json(server.port(), "sd") + "," +
                                  camera_json(server.port(), "sd") + "]");
    MainWindow window;
    window.show();
    window.start_all();
    for (const auto& cam : window.cameras())
        QTRY_VERIFY_WITH_TIMEOUT(!cam->current_frame.empty(), 15000);
    // With the file gone, its existence after the close can come from nothing but a save made by
    // the close. TEARDOWN is waited for below because the server may log it a little after the
    // client has gone.
    QFile::remove(cameras_json());
    QVERIFY(window.close());
    for (const auto& cam : window.cameras())
        QVERIFY(!cam->thread->isRunning());
    QVERIFY(QFile::exists(cameras_json()));
    // Each camera ended its session with the server.
    QTRY_COMPARE(server.count("TEARDOWN"), 2);
    QCOMPARE(server.count("PLAY"), 2);
}

// Puts a relay between camera and server and freezes it, so the connection stays open but no data
// comes. The worker then sits in a blocking read, and the close has to break into that read.
void TestMainWindow::close_interrupts_a_stalled_camera()
{
    TcpRelay relay(quint16(_server->port()));
    write_all(cameras_json(), "[" + camera_json(relay.port(), "sd") + "]");
    QPointer<StreamThread> worker;
    {
        MainWindow window;
        // Without the interruption the frozen read would block for a minute.
        window.cameras()[0]->thread->set_read_timeout_ms(60000);
        window.start_all();
        QTRY_VERIFY_WITH_TIMEOUT(!window.cameras()[0]->current_frame.empty(), 15000);
        worker = window.cameras()[0]->thread.get();
        relay.set_frozen(true);
        // Frames already received can still be read after the freeze. Waiting until the counter
        // stands still makes sure that the worker is really blocked when the close begins. Without
        // this the test could pass without an interruption.
        QVERIFY(wait_until_still([&] { return worker->frames_read(); }));
        QElapsedTimer closing;
        closing.start();
        window.close();
        QVERIFY(!worker->isRunning());
        // The read timeout was set to 60 seconds before the start, so ending within one second
        // cannot be the timeout at work.
        QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    }
    QVERIFY(worker.isNull()); // gone with the window
    // Lets the relay run again, so it can notice that its client has left. No open client may
    // remain, which shows that the connection was closed and not just abandoned.
    relay.set_frozen(false);
    QTRY_COMPARE_WITH_TIMEOUT(relay.open_clients(), 0, 5000);
}

// Walks one view through stopped, connecting, playing, stale and stopped again. An empty state
// text means playing. The loss of the picture is simulated by emitting the worker's signal from
// the test itself.
void TestMainWindow::views_show_state_caption_and_stale_picture()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "]");
    MainWindow window;
    CameraEntry& cam = *window.cameras()[0];
    QCOMPARE(cam.label->caption(), QStringLiteral("127.0.0.1"));
    QCOMPARE(cam.label->state_text(), QStringLiteral("Stopped"));

    window.start_all();
    QCOMPARE(cam.label->state_text(), QStringLiteral("Connecting..."));
    QTRY_VERIFY_WITH_TIMEOUT(cam.label->state_text().isEmpty(), 20000);
    QVERIFY(!cam.label->stale());

    // The stream gives no picture: the last one is marked stale, without a box.
    ModalHandler boxes;
    // Emitted on the window's own thread, so the connected slot has run by the time emit returns
    // and the view can be checked at once. No event is handled in between, so no new picture can
    // clear the mark too early.
    emit cam.thread->picture_lost();
    QVERIFY(cam.label->stale());
    QVERIFY(cam.label->state_text().contains(QStringLiteral("No picture")));
    // The next picture is the stream's return.
    QTRY_VERIFY_WITH_TIMEOUT(!cam.label->stale(), 10000);
    QVERIFY(boxes.seen.isEmpty());

    // The mark survives a relayout: the new view says the same.
    emit cam.thread->picture_lost();
    // The state belongs to the camera and not to its label. The relayout makes a new label, which
    // has to be given the stale mark again.
    window.relayout_grid();
    QVERIFY(window.cameras()[0]->label->stale());
    window.stop_all();
    QCOMPARE(window.cameras()[0]->label->state_text(), QStringLiteral("Stopped"));
    QVERIFY(!window.cameras()[0]->label->stale());
}

// Checks that a replaced view is neither blank nor wrongly zoomed. `cam` stays valid when the list
// grows, as the list holds shared pointers, but its label does not, so the new one is fetched
// after the relayout.
void TestMainWindow::fresh_view_fits_and_shows_the_last_picture()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "]");
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CameraEntry& cam = *window.cameras()[0];
    window.on_frame(cam, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 255, 0))));
    QVERIFY(cam._fit_init);

    // A second camera relays the grid out: the first one's fresh view shows
    // its last picture at once, fitted, and so does its next frame.
    window._create_camera_from_settings(CameraConfig::parse(camera_json(1, "x").toStdString()));
    // Lets the layout give the new view its final size. The fit is compared with fresh->size(),
    // which would otherwise still change.
    QApplication::processEvents();
    ZoomLabel* fresh = window.cameras()[0]->label;
    QVERIFY(fresh->has_picture());
    QCOMPARE(fresh->zoom(), ZoomGeometry::fit_zoom(QSize(1280, 720), fresh->size()));
    window.on_frame(cam, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 0, 255))));
    QCOMPARE(fresh->zoom(), ZoomGeometry::fit_zoom(QSize(1280, 720), fresh->size()));

    // A resize re-fits at once while the camera is stopped and no frame comes.
    const QPixmap before = fresh->pixmap();
    // No frame is delivered after this, so a changed pixmap size can come only from the resize.
    // The zoom is then compared with the fit for the new size.
    window.resize(1400, 1000);
    QTRY_VERIFY(fresh->pixmap().size() != before.size());
    QCOMPARE(fresh->zoom(), ZoomGeometry::fit_zoom(QSize(1280, 720), fresh->size()));
}

// The hint is no item of the grid layout: the count is 0 while it shows, so code that counts cells
// need not subtract it. Adding the first camera hides it at once.
void TestMainWindow::empty_grid_says_what_to_do()
{
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(window.grid_panel()->empty_hint()->isVisible());
    QVERIFY(window.grid_panel()->empty_hint()->text().contains(QStringLiteral("Add Camera")));
    QVERIFY(window.grid_panel()->empty_hint()->text().contains(QStringLiteral("Discover Cameras")));
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 0);
    window._create_camera_from_settings(CameraConfig::parse(camera_json(1, "x").toStdString()));
    QVERIFY(!window.grid_panel()->empty_hint()->isVisible());
}

// The directory is made after the window, so the load finds nothing unusual and only the save
// fails. The message has to appear both on the console and in the status bar. Removing the
// directory at the end leaves the path free.
void TestMainWindow::failed_save_is_told_in_the_window()
{
    MainWindow window;
    // The list file's place is taken by a directory: every write fails.
    QVERIFY(QDir().mkpath(cameras_json()));
    OutputCapture out;
    window._create_camera_from_settings(CameraConfig::parse(camera_json(1, "x").toStdString()));
    const QByteArray printed = out.finish();
    QVERIFY2(printed.contains("Failed to save cameras: "), printed.constData());
    QVERIFY2(
        window.status()->currentMessage().startsWith(QStringLiteral("Failed to save cameras: ")),
        qPrintable(window.status()->currentMessage()));
    QDir(cameras_json()).removeRecursively();
}

// A save that fails at the close puts a question to the user, replaced here by a function.
// Returning false keeps the window open and makes close() return false. Returning true closes it
// with the list unsaved.
void TestMainWindow::close_with_unsaved_list_can_keep_the_window_open()
{
    MainWindow window;
    window.show();
    window._create_camera_from_settings(CameraConfig::parse(camera_json(1, "x").toStdString()));
    QVERIFY(QFile::remove(cameras_json()));
    QVERIFY(QDir().mkpath(cameras_json()));
    QStringList asked;
    window.ask_close_unsaved = [&](const QString& error) {
        asked << error;
        return false; // keep the window open
    };
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(asked.size(), 1);
    QVERIFY(!asked[0].isEmpty());

    // Once the list can be written again, the close goes through unasked.
    QDir(cameras_json()).removeRecursively();
    // The same window is closed again, now with a path that can be written. The counter stays at
    // 1, so the question depends on the failure of this save and not on a memory of the last one.
    QVERIFY(window.close());
    QCOMPARE(asked.size(), 1);
    QVERIFY(read_all(cameras_json()).contains("\"x\""));

    // Close anyway: the window closes with the list unsaved.
    MainWindow second;
    second.show();
    QVERIFY(QFile::remove(cameras_json()));
    QVERIFY(QDir().mkpath(cameras_json()));
    second.ask_close_unsaved = [](const QString&) { return true; };
    QVERIFY(second.close());
    QDir(cameras_json()).removeRecursively();
}

// Eight workers are stopped by one call. Stopping them one after another would add up their waits,
// so they must be told to stop first and be waited for together.
void TestMainWindow::stop_all_ends_many_playing_cameras_together()
{
    QByteArray list = "[";
    for (int i = 0; i < 8; ++i)
        list += (i ? "," : "") + camera_json(_server->port(), "tiny");
    write_all(cameras_json(), list + "]");
    MainWindow window;
    window.start_all();
    for (const auto& cam : window.cameras())
        QTRY_VERIFY_WITH_TIMEOUT(!cam->current_frame.empty(), 30000);
    window.stop_all();
    // Every worker ended inside the one shared wait.
    for (const auto& cam : window.cameras())
        QVERIFY(cam->thread->isFinished());
}

// Checks that each of the six tool bar actions has a key of its own, then goes into full screen
// and back by keyboard and pointer. The set drops duplicates, so six entries left of six means
// that no two actions share a key.
void TestMainWindow::shortcuts_and_full_screen()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QAction*> actions = window.findChild<QToolBar*>()->actions();
    QStringList with_keys;
    for (QAction* action : actions) {
        if (action->isSeparator())
            continue;
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
        // The tool tip names the keys; the accessible name stays the text.
        QVERIFY(action->toolTip().contains(action->shortcut().toString(QKeySequence::NativeText)));
        with_keys << action->shortcut().toString();
    }
    QCOMPARE(with_keys.size(), 6);
    QCOMPARE(QSet<QString>(with_keys.begin(), with_keys.end()).size(), 6);

    // F5 is Start All, shown in the status bar.
    QTest::keyClick(&window, Qt::Key_F5);
    QCOMPARE(window.status()->currentMessage(), QStringLiteral("Starting all"));

    // Full screen is the pictures alone: no menu, tool or status bar.
    auto bars_shown = [&] {
        QList<bool> shown{window.menuBar()->isVisible(), window.statusBar()->isVisible()};
        for (QToolBar* bar : window.findChildren<QToolBar*>())
            shown << bar->isVisible();
        return shown;
    };
    QCOMPARE(bars_shown(), QList<bool>(bars_shown().size(), true));
    QTest::keyClick(&window, Qt::Key_F11);
    QTRY_VERIFY(window.isFullScreen());
    QCOMPARE(bars_shown(), QList<bool>(bars_shown().size(), false));
    // The pointer at the top edge shows them; away from them, they go.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, 0)));
    QTRY_COMPARE(bars_shown(), QList<bool>(bars_shown().size(), true));
    QVERIFY(window.isFullScreen());
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() / 2, window.height() / 2)));
    QTRY_COMPARE(bars_shown(), QList<bool>(bars_shown().size(), false));
    QTest::keyClick(&window, Qt::Key_Escape);
    QTRY_VERIFY(!window.isFullScreen());
    QCOMPARE(bars_shown(), QList<bool>(bars_shown().size(), true));
    // Escape outside full screen does nothing.
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(!window.isFullScreen());
    QVERIFY(window.isVisible());
}

// Opens a camera in a window of its own, and checks that this view gets the frames, zooms, offers
// the same menu and keys as the grid view, and goes away again. Frames are handed in directly, so
// no server is needed for the pictures.
void TestMainWindow::camera_shown_alone_and_back()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "," +
                                  camera_json(_server->port(), "sd") + "]");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CameraEntry& cam = *window.cameras()[1];
    window.on_frame(cam, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(0, 255, 0))));

    // Enter on the focused view shows it alone, filling the screen.
    cam.label->setFocus();
    QTest::keyClick(cam.label.data(), Qt::Key_Return);
    QVERIFY(cam.solo_label);
    QWidget* solo = cam.solo_label->window();
    QVERIFY(solo != &window);
    QTRY_VERIFY(solo->isFullScreen());
    QVERIFY(cam.solo_label->has_picture());
    QTRY_COMPARE(cam.solo_label->zoom(),
                 ZoomGeometry::fit_zoom(QSize(1280, 720), cam.solo_label->size()));
    QCOMPARE(cam.solo_label->caption(), QStringLiteral("127.0.0.1:%1/sd").arg(_server->port()));

    // Frames reach it (and not the view it covers), and it zooms like any view.
    auto centre_colour = [](const ZoomLabel* view) {
        const QImage shown = view->pixmap().toImage();
        return shown.pixel(shown.width() / 2, shown.height() / 2);
    };
    window.on_frame(cam, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(255, 0, 0))));
    QCOMPARE(centre_colour(cam.solo_label), qRgb(0, 0, 255));
    // The covered view still has the green picture while the alone view has the blue one.
    // Converting each frame for a view nobody can see would be wasted work. The blue one is caught
    // up on at the end.
    QCOMPARE(centre_colour(cam.label), qRgb(0, 255, 0));
    const QPointF centre(cam.solo_label->width() / 2.0, cam.solo_label->height() / 2.0);
    // An angle of 120 is one notch of an ordinary mouse wheel, turned away from the user. The
    // event goes straight to the view, so the pointer need not be over it.
    QWheelEvent wheel(centre, cam.solo_label->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const double fitted = cam.solo_label->zoom();
    QApplication::sendEvent(cam.solo_label.data(), &wheel);
    QVERIFY(cam.solo_label->zoom() > fitted);

    // Shift+F10 opens the camera's own menu there, and Ctrl+S saves its
    // picture, as on its view in the grid.
    QApplication::setActiveWindow(solo);
    cam.solo_label->setFocus();
    QStringList offered;
    // The menu runs an event loop of its own and the key click does not return until it closes.
    // The timer fires inside that loop, where the open menu can be read and closed. Set after the
    // click, it would never be reached.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            offered << menu->title();
            menu->close();
        }
    });
    QTest::keyClick(cam.solo_label.data(), Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(offered, QStringList{"127.0.0.1"});
    QCOMPARE(window.current_camera().get(), &cam);
    QStringList asked;
    // Stands in for the file dialog. An empty path means cancelled, so nothing is written, but the
    // call itself proves that the key reached the camera's snapshot action.
    window.ask_snapshot_path = [&](const QString& name) {
        asked << name;
        return QString(); // cancelled
    };
    QApplication::setActiveWindow(solo); // the menu took it
    QTest::keyClick(cam.solo_label.data(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(asked.size(), 1);

    // Escape returns.
    QPointer<QWidget> watch(solo);
    QTest::keyClick(cam.solo_label.data(), Qt::Key_Escape);
    QTRY_VERIFY(watch.isNull());
    QVERIFY(!cam.solo_label);
    QVERIFY(window.isVisible());
    // Seen again, the view shows the latest picture.
    QCOMPARE(centre_colour(cam.label), qRgb(0, 0, 255));
}

void TestMainWindow::cameras_are_shown_by_name()
{
    const QByteArray named = R"({"name":"Front Door","protocol":"rtsp","user":"","password":"",)"
                             R"("ip":"127.0.0.1","port":)" +
                             QByteArray::number(closed_port()) +
                             R"(,"stream_path":"a","resolution":[640,360]})";
    write_all(cameras_json(), "[" + named + "," + camera_json(closed_port(), "b") + "]");
    MainWindow window;
    window.show();
    CameraEntry& door = *window.cameras()[0];
    QCOMPARE(door.label->caption(), QStringLiteral("Front Door"));
    QCOMPARE(window.cameras()[1]->label->caption(), QStringLiteral("127.0.0.1"));
    // Where it is stays at hand.
    window.refresh_stream_facts();
    QVERIFY(door.label->toolTip().startsWith(QLatin1String("127.0.0.1\n")));

    window.start_all();
    QTRY_VERIFY_WITH_TIMEOUT(window.errors()->errors().size() == 2, 20000);
    QVERIFY2(
        window.errors()->box()->text().contains(QLatin1String("Front Door: Connection refused")),
        qPrintable(window.errors()->box()->text()));
    window.errors()->box()->done(QMessageBox::Ok);
    window.stop_all();

    window.toggle_view_mode();
    QCOMPARE(door.dock->windowTitle(), QStringLiteral("Front Door"));
    // A name cleared in the dialog: the address stands again, the member goes.
    window.on_new(door, CameraConfig::parse(R"({"name":""})"));
    QCOMPARE(door.dock->windowTitle(), QStringLiteral("127.0.0.1"));
    // Two cameras on one host now: their captions tell them apart.
    auto host_port = [](const CameraEntry& cam) {
        return QStringLiteral("127.0.0.1:%1/").arg(cam.settings.at("port").get<int>());
    };
    QCOMPARE(door.label->caption(), host_port(door) + QStringLiteral("a"));
    const CameraEntry& other = *window.cameras()[1];
    QCOMPARE(other.label->caption(), host_port(other) + QStringLiteral("b"));
    QVERIFY(!read_all(cameras_json()).contains("\"name\""));
}

// Fixes the texts, keys and order of the menus. The keys are compared in Qt's portable form, so
// the expected texts hold on each platform and in each language. The first line of a mismatch
// names the menu.
void TestMainWindow::menus_name_their_actions_and_keys()
{
    MainWindow window;
    QStringList menus;
    QMap<QString, QStringList> items;
    for (QAction* top : window.menuBar()->actions()) {
        menus << top->text();
        for (QAction* action : top->menu()->actions())
            if (!action->isSeparator())
                items[top->text()] << action->text() + QLatin1Char('|') +
                                          action->shortcut().toString(QKeySequence::PortableText);
    }
    QCOMPARE(menus, (QStringList{"&File", "&Camera", "&View", "&Help"}));
    QCOMPARE(items["&File"], (QStringList{"Add Camera|Ctrl+N", "Discover Cameras|Ctrl+F",
                                          "Open Recordings Folder|", "Quit|Ctrl+Q"}));
    QCOMPARE(items["&Camera"],
             (QStringList{"Start All|F5", "Stop All|Shift+F5", "Start cameras when Velmora opens|",
                          "Start|", "Stop|", "Sound|M", "Record|Ctrl+R", "Snapshot…|Ctrl+S",
                          "Edit…|Ctrl+E", "Connect ONVIF…|", "Remove…|Del", "Show Alone|Return"}));
    // The first five items only: what follows in the View menu is left out of this check.
    QCOMPARE(items["&View"].mid(0, 5),
             (QStringList{"Toggle Grid/Dock|Ctrl+D", "Full Screen|F11", "Stream Info|Ctrl+I",
                          "Volume…|", "Recording…|"}));
    QCOMPARE(items["&Help"], QStringList{"About|F1"});
    // No camera has the focus yet: nothing to act on.
    for (QAction* action : window.camera_actions())
        QVERIFY(!action->isEnabled());
}

// Commands act on the current camera, which follows the keyboard focus. The test drives the second
// of two cameras by menu, by action and by key, and checks that the first stays untouched.
void TestMainWindow::grid_cell_menu_and_keys_drive_its_camera()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "," +
                                  camera_json(_server->port(), "sd") + "]");
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto second = window.cameras()[1];
    QApplication::setActiveWindow(&window);
    second->label->setFocus();
    QTRY_COMPARE(window.current_camera(), second);
    QVERIFY(window.camera_actions().first()->isEnabled());

    // The keyboard's menu key on the grid cell: the camera's own menu; its
    // Start starts that camera alone.
    QStringList offered;
    // Runs inside the menu's own event loop. Action 0 is the heading with the camera's name, so
    // index 1 is Start. In camera_actions() there is no heading, and index 1 is Stop there.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* action : menu->actions())
            if (!action->text().isEmpty()) // the section heading names the camera
                offered << action->text();
        menu->actions().at(1)->trigger(); // Start, after the heading
        menu->close();
    });
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5),
                          second->label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(second->label.data(), &key);
    QCOMPARE(offered, (QStringList{"127.0.0.1", "Start", "Stop", "Sound", "Record", "Snapshot…",
                                   "Edit…", "Connect ONVIF…", "Remove…", "Show Alone"}));
    QTRY_VERIFY_WITH_TIMEOUT(!second->current_frame.empty(), 20000);
    QVERIFY(!window.cameras()[0]->thread->isRunning());

    // Camera > Stop stops it.
    window.camera_actions().at(1)->trigger();
    QVERIFY(!second->thread->isRunning());

    // Delete on the focused view asks, then removes that camera.
    QStringList asked;
    // Replaces the question before removal and answers yes. The focus is set again first, because
    // the menu had taken it and Delete acts on the view that has it.
    window.ask_remove = [&](const QString& name) {
        asked << name;
        return true;
    };
    QApplication::setActiveWindow(&window);
    second->label->setFocus();
    QTRY_VERIFY(second->label->hasFocus());
    QTest::keyClick(second->label.data(), Qt::Key_Delete);
    QCOMPARE(asked, QStringList{"127.0.0.1"});
    QCOMPARE(window.cameras().size(), std::size_t(1));
    // `second` still keeps the removed entry alive, so its address cannot have been reused and the
    // comparison is reliable. With no current camera left, the actions must be disabled, or they
    // would act on nothing.
    QVERIFY(window.cameras()[0] != second);
    QVERIFY(!window.current_camera());
    for (QAction* action : window.camera_actions())
        QVERIFY(!action->isEnabled());
}

// Three windows one after the other, each reading what the one before left at its close. The first
// has the start option off, the second turns it on and switches to the dock view, and the third
// must come back in that state.
void TestMainWindow::window_comes_back_as_it_was_left()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "," +
                                  camera_json(_server->port(), "tiny") + "]");
    QRect left_at;
    {
        MainWindow window;
        QVERIFY(!window.start_on_open_action()->isChecked()); // off by default
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.setGeometry(QRect(QPoint(40, 50), QSize(1234, 777)));
        // Read back from the window and not taken from the request, since the platform may have
        // adjusted it. Later only the size is compared, as the place may be decided by the window
        // manager.
        left_at = window.geometry();
        window.start_cam(*window.cameras()[1]);
        window.close();
    }
    {
        // Off: nothing starts by itself; the place and size are back.
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry().size(), left_at.size());
        QVERIFY(window.is_grid_mode());
        // A start at opening may be queued behind the constructor and show(). Handling the events
        // first gives it the chance to happen, so the check that nothing runs has a meaning.
        QCoreApplication::processEvents();
        QVERIFY(!window.cameras()[1]->thread->isRunning());
        // On, in the dock view, the second camera playing at the close.
        window.start_on_open_action()->trigger();
        window.toggle_view_mode();
        window.start_cam(*window.cameras()[1]);
        window.close();
    }
    MainWindow window;
    window.show();
    QVERIFY(window.start_on_open_action()->isChecked());
    QVERIFY(!window.is_grid_mode());
    QTRY_VERIFY(window.cameras()[1]->thread->isRunning());
    QVERIFY(!window.cameras()[0]->thread->isRunning());
    const WindowSettings written = WindowSettings::load(config_paths::window_settings_file());
    // `playing` holds places in the list, counted from 0: the second camera gives {1}.
    QCOMPARE(written.playing, std::vector<int>{1});
}

namespace
{

// The mouse as the platform delivers it during a drag: every event goes to
// the view that took the press, with the pointer's place on the screen.
void send_mouse(QWidget* to, QEvent::Type type, const QPoint& global, Qt::MouseButtons held)
{
    // The local place is worked out from the screen position, so it may lie outside the view, as
    // it does when a real drag leaves the widget. A move carries no button of its own, just the
    // ones held. For a release `held` is empty, because it describes the state after the event.
    const QPointF local = to->mapFromGlobal(QPointF(global));
    QMouseEvent event(type, local, QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Presses, moves in four parts and releases. Several moves are needed because one must first pass
// the drag distance before later ones can follow the pointer. The last move uses `end` itself, so
// rounding in the division by 4 does not shift the target.
void drag(QWidget* from, const QPoint& start, const QPoint& end, bool cancel = false)
{
    send_mouse(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
    const QPoint step = (end - start) / 4;
    for (int i = 1; i <= 4; ++i)
        send_mouse(from, QEvent::MouseMove, i == 4 ? end : start + step * i, Qt::LeftButton);
    // After Escape the move and the release still come, as they would from a hand that is still
    // holding the mouse. They must not take the cancelled drag up again.
    if (cancel) {
        QTest::keyClick(from, Qt::Key_Escape);
        send_mouse(from, QEvent::MouseMove, end, Qt::LeftButton);
    }
    send_mouse(from, QEvent::MouseButtonRelease, end, Qt::NoButton);
}

QPoint centre_of(const QWidget* w)
{
    return w->mapToGlobal(w->rect().center());
}

} // namespace

// Checks the order in memory, the order in the file and the cell positions after each kind of
// drag. A drop rebuilds the views, so labels are fetched from the window again after each reorder.
void TestMainWindow::dragging_a_view_reorders_the_grid_and_the_list()
{
    MainWindow window;
    for (const char* ip : {"a", "b", "c", "d"})
        window._create_camera_from_settings({{"ip", ip}});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto order = [&] {
        QStringList ips;
        for (const auto& cam : window.cameras())
            ips << cam->address();
        return ips;
    };
    auto file_order = [&] {
        QStringList ips;
        const QJsonArray list = QJsonDocument::fromJson(read_all(cameras_json())).array();
        for (const QJsonValue& record : list)
            ips << record.toObject().value("ip").toString();
        return ips;
    };
    const QStringList before{"a", "b", "c", "d"};
    QCOMPARE(file_order(), before);
    CameraGrid* grid = window.grid_panel();

    // A press and a small move is a click: nothing moves.
    ZoomLabel* a = window.cameras()[0]->label;
    // A move of (2, 1) pixels is below the distance that turns a press into a drag. Events are
    // handled before the check because a reorder would be done after the mouse event and not
    // within it.
    drag(a, centre_of(a), centre_of(a) + QPoint(2, 1));
    QCoreApplication::processEvents();
    QCOMPARE(order(), before);

    // Cancelled with Escape, or dropped outside every cell: nothing moves.
    ZoomLabel* c = window.cameras()[2]->label;
    drag(a, centre_of(a), centre_of(c), true);
    QCoreApplication::processEvents();
    QCOMPARE(order(), before);
    QVERIFY(!grid->drop_marker()->isVisible());
    drag(a, centre_of(a), window.statusBar()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::processEvents();
    QCOMPARE(order(), before);

    // While dragging, the cell it would go to is marked.
    send_mouse(a, QEvent::MouseButtonPress, centre_of(a), Qt::LeftButton);
    // The first move passes the drag distance, the second takes the pointer to the target. The
    // marker must cover the whole cell of the third camera, not just its picture.
    send_mouse(a, QEvent::MouseMove, centre_of(a) + QPoint(30, 30), Qt::LeftButton);
    send_mouse(a, QEvent::MouseMove, centre_of(c), Qt::LeftButton);
    QVERIFY(grid->drop_marker()->isVisible());
    QCOMPARE(grid->drop_marker()->geometry(), window.cameras()[2]->grid_container->geometry());
    // Dropped onto the third cell: the first camera goes there, the others
    // close up; the list file has the new order, and the moved camera keeps
    // the focus.
    send_mouse(a, QEvent::MouseButtonRelease, centre_of(c), Qt::NoButton);
    QTRY_COMPARE(order(), (QStringList{"b", "c", "a", "d"}));
    QCOMPARE(file_order(), order());
    QVERIFY(!grid->drop_marker()->isVisible());
    int row = -1, column = -1, rs = 0, cs = 0;
    grid->grid_layout()->getItemPosition(
        grid->grid_layout()->indexOf(window.cameras()[2]->grid_container.data()), &row, &column,
        &rs, &cs);
    // Index 2 in a grid of two columns is row 1, column 0. The point is again (row, column).
    QCOMPARE(QPoint(row, column), QPoint(1, 0));
    QTRY_VERIFY(window.cameras()[3]->label->isVisible());
    QTRY_VERIFY(window.cameras()[2]->label->hasFocus());

    // Backwards: the last onto the first.
    drag(window.cameras()[3]->label, centre_of(window.cameras()[3]->label),
         centre_of(window.cameras()[0]->label));
    // From b, c, a, d the last goes to index 0 and the others move back by one: d, b, c, a.
    QTRY_COMPARE(order(), (QStringList{"d", "b", "c", "a"}));
    QCOMPARE(file_order(), order());
    QTRY_VERIFY(window.cameras()[1]->label->isVisible());

    // A picture zoomed in pans on a drag; its caption still moves the view.
    CameraEntry& first = *window.cameras()[0];
    window.on_frame(first, Frame(cv::Mat(720, 1280, CV_8UC3, cv::Scalar(40, 40, 40))));
    ZoomLabel* view = first.label;
    // Eight notches at once, enough to make the picture wider than its view. The offset is then
    // above zero and there is something to pan. With a fitted picture the same drag would move the
    // camera instead.
    QWheelEvent wheel(QPointF(view->rect().center()), QPointF(centre_of(view)), QPoint(),
                      QPoint(0, 120 * 8), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    QVERIFY(view->offset_x() > 0);
    const int offset = view->offset_x();
    drag(view, centre_of(view), centre_of(window.cameras()[1]->label));
    QCoreApplication::processEvents();
    QCOMPARE(order(), (QStringList{"d", "b", "c", "a"}));
    // The neighbouring cell lies to the right, so the picture is pulled to the right and the
    // hidden part at its left becomes smaller. The order stays as it was.
    QVERIFY(view->offset_x() < offset);
    // A point near the lower left corner, inside the caption. Index 0 dropped on index 1 turns d,
    // b, c, a into b, d, c, a.
    const QPoint on_caption = view->mapToGlobal(QPoint(8, view->height() - 12));
    drag(view, on_caption, centre_of(window.cameras()[1]->label));
    QTRY_COMPARE(order(), (QStringList{"b", "d", "c", "a"}));
}

// Sixteen cameras and a window of changing size lead through automatic paging, chosen counts,
// paging keys, a new camera, the tour and the stored choice. Cameras on other pages have no label
// at all, so code that walks the list has to allow for a null one. The window is on the heap so
// that it can be destroyed before its successor is made.
void TestMainWindow::grid_pages_hold_what_fits()
{
    auto window = std::make_unique<MainWindow>();
    for (int i = 0; i < 16; ++i)
        window->_create_camera_from_settings({{"ip", "cam" + std::to_string(i)}});
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    GridPager* pager = window->pager();
    CameraGrid* grid = window->grid_panel();
    // A label exists just for the cameras of the current page, so this is the content of the page
    // in list order.
    auto with_view = [&] {
        QStringList ips;
        for (const auto& cam : window->cameras())
            if (cam->label)
                ips << cam->address();
        return ips;
    };
    // Every cell shown whole inside the grid with its caption, each large
    // enough for a 16:9 picture 320 pixels wide.
    auto all_whole = [&] {
        for (const auto& cam : window->cameras()) {
            if (!cam->label)
                continue;
            // Maps each view into the grid's coordinates, since its own position is relative to
            // its container. A cell cut off at the edge, a picture area below 320x180 or a caption
            // that sticks out makes the result false.
            const QRect where(cam->label->mapTo(grid, QPoint(0, 0)), cam->label->size());
            if (!grid->rect().contains(where) || cam->label->width() < 320 ||
                cam->label->height() < 180 ||
                !cam->label->rect().contains(cam->label->caption_box()))
                return false;
        }
        return true;
    };

    // 16 cameras in the default window: 3x3 of them fit, two pages.
    QTRY_COMPARE(pager->page_label()->text(), QStringLiteral("Page 1 of 2"));
    QVERIFY(pager->page_label()->isVisible());
    QTRY_VERIFY(all_whole());
    const QStringList first_page = with_view();
    // Nine on the first page leaves 16 - 9 = 7 for the second.
    QCOMPARE(first_page.size(), 9);
    QCOMPARE(first_page.first(), QStringLiteral("cam0"));
    QVERIFY(!pager->previous_action()->isEnabled());
    // The cameras of the other page have no view and are not seen.
    QTRY_VERIFY(!window->cameras()[15]->seen);
    QVERIFY(window->cameras()[0]->seen);

    // Page Down and Page Up turn the pages.
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_PageDown);
    QCOMPARE(pager->page_label()->text(), QStringLiteral("Page 2 of 2"));
    QCOMPARE(with_view().size(), 7);
    QCOMPARE(with_view().last(), QStringLiteral("cam15"));
    QTRY_VERIFY(window->cameras()[15]->seen);
    QTRY_VERIFY(!window->cameras()[0]->seen);
    QTest::keyClick(window.get(), Qt::Key_PageUp);
    QCOMPARE(with_view(), first_page);

    // Triggers the entry with exactly this text. A text that is not in the menu does nothing, and
    // the failure then appears at the next check.
    auto choose = [&](const char* count) {
        for (QAction* choice : pager->cells_menu()->actions())
            if (choice->text() == QLatin1String(count))
                choice->trigger();
    };
    // A chosen count larger than fits is cut to what fits, whole, and the
    // window says so.
    choose("25");
    // cut_to() gives the number really shown when the choice is too large, and 0 when nothing had
    // to be cut, as after the resize below. The choice of 25 itself is kept, so the larger window
    // can make use of it.
    QCOMPARE(pager->cut_to(), 9);
    QCOMPARE(window->statusBar()->currentMessage(),
             QStringLiteral("25 cameras per page do not fit the window: 9 shown"));
    QCOMPARE(with_view(), first_page);
    QTRY_VERIFY(all_whole());
    // At 1920x1080 all 16 are one page, whole.
    window->resize(1920, 1080);
    QTRY_COMPARE(with_view().size(), 16);
    QTRY_VERIFY(all_whole());
    QCOMPARE(pager->cut_to(), 0);
    QVERIFY(!pager->page_label()->isVisible());
    choose("As Many as Fit");
    QTRY_COMPARE(with_view().size(), 16);
    window->resize(1000, 700);
    QTRY_COMPARE(with_view().size(), 9);

    // A chosen number of cells per page.
    choose("4");
    // 16 cameras at 4 per page are four full pages. A count chosen by the user takes effect at
    // once, without waiting for a layout.
    QCOMPARE(pager->page_label()->text(), QStringLiteral("Page 1 of 4"));
    QCOMPARE(with_view(), (QStringList{"cam0", "cam1", "cam2", "cam3"}));
    QTest::keyClick(window.get(), Qt::Key_PageDown);
    QTest::keyClick(window.get(), Qt::Key_PageDown);
    QTest::keyClick(window.get(), Qt::Key_PageDown);
    QCOMPARE(with_view(), (QStringList{"cam12", "cam13", "cam14", "cam15"}));
    QVERIFY(!pager->next_action()->isEnabled());
    // A camera added while another page shows is brought into view.
    QTest::keyClick(window.get(), Qt::Key_PageUp);
    QTest::keyClick(window.get(), Qt::Key_PageUp);
    QTest::keyClick(window.get(), Qt::Key_PageUp);
    QCOMPARE(pager->page_label()->text(), QStringLiteral("Page 1 of 4"));
    // The 17th camera needs a fifth page and is alone on it. The window turns to that page, as the
    // user would otherwise see no result of adding a camera.
    window->_create_camera_from_settings({{"ip", "newcomer"}});
    QCOMPARE(pager->page_label()->text(), QStringLiteral("Page 5 of 5"));
    QCOMPARE(with_view(), QStringList{"newcomer"});
    QVERIFY(!pager->next_action()->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_PageUp);
    QCOMPARE(with_view(), (QStringList{"cam12", "cam13", "cam14", "cam15"}));
    QTest::keyClick(window.get(), Qt::Key_PageDown);

    // The tour turns the pages by itself, from the last back to the first.
    QSignalSpy turned(pager, &GridPager::changed);
    pager->set_tour_seconds(5);
    pager->tour_action()->setChecked(true);
    QVERIFY(turned.wait(15000));
    QCOMPARE(pager->page_label()->text(), QStringLiteral("Page 1 of 5"));
    pager->tour_action()->setChecked(false);

    // The choice is there at the next start.
    window->close();
    window.reset();
    MainWindow again;
    QCOMPARE(again.pager()->cells_per_page(), 4);
    QCOMPARE(again.pager()->tour_seconds(), 5);
}

// A camera whose settings were tested with success starts as soon as it is added. If the path is
// changed after the test, the result no longer covers what is added, and the camera must stay
// stopped.
void TestMainWindow::camera_that_passed_test_starts_on_ok()
{
    MainWindow window;
    // Filled and tested; OK once Test has found the picture, unless the
    // path was changed after the Test.
    QString path_after_test;
    // Called again and again while a dialog is open, so it finds its step from the state of the
    // dialog: an empty address means fill in and test, a result that begins with "Found" means
    // accept, and anything else means wait. open_add_dialog() returns when the dialog has closed.
    ModalHandler fill([&](QWidget* modal) {
        auto* dialog = qobject_cast<CameraSettings*>(modal);
        if (!dialog)
            return;
        if (dialog->ip_line_edit->text().isEmpty()) {
            dialog->ip_line_edit->setText(QStringLiteral("127.0.0.1"));
            dialog->port_line_edit->setText(QString::number(_server->port()));
            dialog->stream_combo->setEditText(QStringLiteral("sd"));
            dialog->test_button->click();
        } else if (dialog->test_result_label->text().startsWith(QLatin1String("Found"))) {
            if (!path_after_test.isEmpty())
                dialog->stream_combo->setEditText(path_after_test);
            dialog->add_button->click();
        }
    });
    window.open_add_dialog();
    QCOMPARE(window.cameras().size(), std::size_t(1));
    QVERIFY(window.cameras()[0]->thread->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window.cameras()[0]->current_frame.empty(), 30000);

    // The handler captured this by reference, so setting it now changes what it does in the second
    // dialog. The path "tiny" exists on the server; the camera stays stopped because of the edit
    // and not because of a wrong path.
    path_after_test = QStringLiteral("tiny");
    window.open_add_dialog();
    QCOMPARE(window.cameras().size(), std::size_t(2));
    QVERIFY(!window.cameras()[1]->thread->isRunning());
    window.stop_all();
}

// The record has two streams without sizes and a wanted resolution of 320x180. Playing "sd" must
// add 640x360 to the second entry, leave the first as it was and keep the unknown member. The
// sizes are written once and not at each start.
void TestMainWindow::stream_size_is_learned_and_written_back()
{
    const QByteArray record =
        R"({"protocol":"rtsp","user":"","password":"","ip":"127.0.0.1","port":)" +
        QByteArray::number(_server->port()) +
        R"(,"stream_path":"sd","streams":[{"path":"tiny","label":"Sub"},)"
        R"({"path":"sd","label":"Main","x-kept":1}],"resolution":[320,180]})";
    write_all(cameras_json(), "[" + record + "]");
    MainWindow window;
    CameraEntry& cam = *window.cameras()[0];
    window.start_cam(cam);
    // The stream's own size, not the smaller one the worker hands on.
    QTRY_VERIFY_WITH_TIMEOUT(read_all(cameras_json()).contains("width"), 15000);
    const QJsonArray streams = QJsonDocument::fromJson(read_all(cameras_json()))
                                   .array()
                                   .at(0)
                                   .toObject()
                                   .value("streams")
                                   .toArray();
    // keys() returns the names sorted, not in file order. The order in the file is checked on the
    // text further down.
    QCOMPARE(streams.at(0).toObject().keys(), (QStringList{"label", "path"}));
    const QJsonObject main = streams.at(1).toObject();
    QCOMPARE(main.value("width").toInt(), 640);
    QCOMPARE(main.value("height").toInt(), 360);
    // Written after what the entry had, in the file's form.
    QVERIFY(read_all(cameras_json())
                .contains("\"x-kept\": 1,\n        \"width\": 640,\n        \"height\": 360\n"));
    window.stop_all();

    // Known now: a second play writes nothing.
    const QByteArray written = read_all(cameras_json());
    // The spy is connected before the start, so it cannot miss the signal. The events handled
    // after it give a second write the chance to happen before the bytes are compared.
    QSignalSpy first(cam.thread.get(), &StreamThread::first_frame_received);
    window.start_cam(cam);
    QVERIFY(first.wait(15000));
    QCoreApplication::processEvents();
    QCOMPARE(read_all(cameras_json()), written);
    window.stop_all();
}

namespace
{

// The list: the camera of `record` and three idle ones beside it, so that
// the window's grid has four cells, each smaller than 640x360.
void write_beside_idle_cameras(const QByteArray& record)
{
    // The three idle cameras are there to take up space and are not started. Their port 1 does not
    // matter for that.
    write_all(config_paths::cameras_json(), "[" + record + "," + camera_json(1, "a") + "," +
                                                camera_json(1, "b") + "," + camera_json(1, "c") +
                                                "]");
}

// The choice of stream depends on the size of the cells, so both tests that use it begin from the
// same window size. The result is false when the window did not appear in time, and has to be
// checked by the caller.
bool show_default_size(MainWindow& window)
{
    window.resize(1000, 700);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Whether the view shows a picture of the test server's pattern: a bright
// ball on black, so a picture without one bright pixel is a black one.
bool shows_the_ball(const ZoomLabel* view)
{
    if (!view->has_picture())
        return false;
    // The conversion fixes the format at four bytes per pixel, which is what makes reading a line
    // as QRgb correct. The picture is scanned until the first pixel brighter than 128, so a normal
    // picture is recognised early.
    const QImage shown = view->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < shown.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x)
            if (qGray(line[x]) > 128)
                return true;
    }
    return false;
}

} // namespace

// A camera with a main stream of 1280x720 and a sub-stream of 640x360 must play the smaller one in
// a grid cell and the larger one when shown alone. The server is the test's own, so PLAY and
// TEARDOWN tell exactly how many streams were opened and closed.
void TestMainWindow::view_size_chooses_the_stream()
{
    RtspServerProcess server({"--mount", "/main=1280x720", "--mount", "/sub=640x360"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    const QByteArray record =
        R"({"protocol":"rtsp","user":"","password":"","ip":"127.0.0.1","port":)" +
        QByteArray::number(server.port()) +
        R"(,"stream_path":"/main","streams":[)"
        R"({"path":"/main","label":"Main","width":1280,"height":720},)"
        R"({"path":"/sub","label":"Sub","width":640,"height":360}]})";
    write_beside_idle_cameras(record);
    MainWindow window;
    QVERIFY(show_default_size(window));
    const std::shared_ptr<CameraEntry> cam = window.cameras()[0];
    auto playing = [&] { return QString::fromStdString(cam->playing_path); };

    // Chosen before it starts: the main stream is never opened for the cell.
    QTRY_COMPARE(playing(), QStringLiteral("/sub"));
    window.start_cam(*cam);
    // current_frame keeps the size the worker delivers, so its width tells which stream is really
    // arriving, while playing_path tells which one was chosen. Both are compared after each
    // switch.
    QTRY_COMPARE_WITH_TIMEOUT(cam->current_frame.cols, 640, 15000);
    QCOMPARE(server.count("PLAY"), 1);

    // Sampled all along the switches: always the camera's live picture,
    // never black.
    int samples = 0;
    // Findings are collected and checked at the end, because a failed QVERIFY in the timer's
    // lambda would only leave the lambda. Repeated entries show how long a state lasted.
    QStringList faults;
    QTimer sampler;
    sampler.setInterval(10);
    connect(&sampler, &QTimer::timeout, [&] {
        // While the camera is shown alone, that view is the one the user sees, so it is sampled in
        // place of the covered one in the grid. Between two views there can be none for a moment,
        // and that sample is skipped.
        const ZoomLabel* view = cam->solo_label ? cam->solo_label.data() : cam->label.data();
        if (!view)
            return;
        ++samples;
        if (!shows_the_ball(view))
            faults << QStringLiteral("black while playing %1").arg(playing());
        // Neither "Connecting..." nor a dimmed picture: it plays on.
        if (!view->state_text().isEmpty() || view->stale())
            faults << QStringLiteral("\"%1\" while playing %2").arg(view->state_text(), playing());
    });
    sampler.start();

    // The sub-stream plays on while the main one opens: its pictures keep
    // coming during the switch.
    int pictures_while_switching = 0;
    // The window is given as the context, so the lambda runs on its thread and not on the
    // worker's. next_thread is set while a second stream is being opened, so the count covers
    // pictures from the old stream during the switch.
    connect(cam->thread.get(), &StreamThread::frame_received, &window, [&] {
        if (cam->next_thread)
            ++pictures_while_switching;
    });

    // Shown alone it is larger than the sub-stream: the main one, at once.
    window.show_camera_alone(cam);
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "/main" && cam->current_frame.cols == 1280, 15000);
    QVERIFY(cam->solo_label->shown_picture_size().width() > 640);
    QVERIFY(pictures_while_switching > 0);
    // The sub-stream is closed once the main one shows.
    QTRY_COMPARE_WITH_TIMEOUT(server.count("TEARDOWN"), 1, 10000);
    QCOMPARE(server.count("PLAY"), 2);
    // A snapshot now is the main stream's picture, converted at full size.
    const QString shot = QDir::homePath() + QStringLiteral("/alone.png");
    // Supplies the path that the file dialog would have returned. The saved picture has the full
    // 1280x720 even though the view may show a scaled one.
    window.ask_snapshot_path = [&](const QString&) { return shot; };
    window.snap_cam(*cam);
    const QImage written(shot);
    QCOMPARE(written.size(), QSize(1280, 720));
    // The ball on black: dark at a corner, bright somewhere.
    const QImage grey = written.convertToFormat(QImage::Format_Grayscale8);
    int brightest = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            brightest = std::max(brightest, int(grey.constScanLine(y)[x]));
    // Limits well apart from each other, since video compression does not keep black and white
    // exact.
    QVERIFY(qGray(grey.pixel(0, 0)) < 64 && brightest > 200);

    // Back in the grid the main stream plays on for the hold, then the
    // sub-stream again, its picture fitted to the cell as before.
    QElapsedTimer since;
    since.start();
    cam->solo_label->window()->close();
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "/sub" && cam->current_frame.cols == 640, 15000);
    // The clock starts before the view is closed, so the measured time can be longer than the hold
    // but not shorter. A switch back that came too early would fail here.
    QVERIFY2(since.elapsed() >= MainWindow::STREAM_HOLD.count(),
             qPrintable(QString::number(since.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(server.count("TEARDOWN"), 2, 10000);
    QVERIFY(cam->label->shown_picture_size().width() <= 640);
    QCOMPARE(cam->label->zoom(), cam->label->_compute_fit_zoom());
    sampler.stop();
    QVERIFY(samples > 10);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));

    // Quick toggles within the hold switch once up and never down.
    window.show_camera_alone(cam);
    QTRY_VERIFY_WITH_TIMEOUT(playing() == "/main" && cam->current_frame.cols == 1280, 15000);
    const int plays = server.count("PLAY");
    cam->solo_label->window()->close();
    QTRY_VERIFY(cam->smaller_wanted_since.has_value());
    window.show_camera_alone(cam);
    QTRY_VERIFY(!cam->smaller_wanted_since.has_value());
    QCOMPARE(playing(), QStringLiteral("/main"));
    QCOMPARE(server.count("PLAY"), plays);
    QVERIFY(!cam->next_thread);
    cam->solo_label->window()->close();
    window.stop_all();
}

// The sub-stream fits the cell and is chosen first, but the server refuses it. The camera has to
// fall back to the main stream quietly, remember the path as failed for this run, and try it once
// more after a new start.
void TestMainWindow::a_stream_that_does_not_open_is_left_for_the_main_one()
{
    // The camera lists a sub-stream that is not there.
    RtspServerProcess server({"--mount", "/main=1280x720"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    const QByteArray record =
        R"({"protocol":"rtsp","user":"","password":"","ip":"127.0.0.1","port":)" +
        QByteArray::number(server.port()) +
        R"(,"stream_path":"main","streams":[{"path":"main","width":1280,"height":720},)"
        R"({"path":"nosuchpath","width":640,"height":360}]})";
    write_beside_idle_cameras(record);
    MainWindow window;
    QVERIFY(show_default_size(window));
    const std::shared_ptr<CameraEntry> cam = window.cameras()[0];
    QTRY_COMPARE(QString::fromStdString(cam->playing_path), QStringLiteral("nosuchpath"));

    // It plays the main stream, without an error for the user.
    window.start_cam(*cam);
    QTRY_VERIFY_WITH_TIMEOUT(cam->playing_path == "main" && !cam->current_frame.empty(), 15000);
    // This record is what keeps the window from opening the same stream again at the next change
    // of size. It has to be cleared by a start, or a sub-stream that was missing once would be
    // given up for good.
    QVERIFY(cam->failed_paths.count("nosuchpath"));
    QVERIFY(window.errors()->errors().isEmpty());
    QTRY_COMPARE(cam->label->state_text(), QString());
    // Not tried again while it plays, whatever the view does.
    window.resize(1100, 750);
    QTRY_VERIFY(!cam->next_thread && cam->playing_path == "main");

    // A new start tries it again.
    window.stop_cam(*cam);
    window.start_cam(*cam);
    // Read straight after start_cam(), before any event is handled, so it shows the first choice
    // of the new run and not the result of another fallback.
    QCOMPARE(QString::fromStdString(cam->playing_path), QStringLiteral("nosuchpath"));
    QTRY_VERIFY_WITH_TIMEOUT(cam->playing_path == "main" && cam->thread->isRunning(), 15000);
    window.stop_all();
}

// Makes the main function with the application object that widgets need. The .moc file is included
// below because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
