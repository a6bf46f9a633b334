#include "app/configpaths.h"
#include "app/mainwindow.h"
#include "stream/capturelogging.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"
#include "support/rtspserverprocess.h"
#include "support/tcprelay.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace
{

QByteArray camera_json(int port, const char* path)
{
    return QStringLiteral(R"({"protocol":"rtsp","user":"","password":"","ip":"127.0.0.1",)"
                          R"("port":%1,"stream_path":"%2","resolution":[640,360]})")
        .arg(port)
        .arg(QLatin1String(path))
        .toUtf8();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void construction();
    void load_messages_data();
    void load_messages();
    void round_trip_keeps_form_and_unknown_members();
    void failed_load_keeps_unread_elements();
    void invalid_file_is_not_lost();
    void password_from_file_is_used_and_written_empty();
    void grid_follows_the_list();
    void frame_routing_fits_first_frame_only();
    void start_all_and_stop_all_play_cameras();
    void worker_error_opens_box_then_status();
    void close_stops_workers_and_saves();
    void worker_whose_stop_timed_out_outlives_the_window();

private:
    QString cameras_json() const { return config_paths::cameras_json(); }

    std::unique_ptr<TemporaryHome> _home;
    std::unique_ptr<RtspServerProcess> _server;
};

void TestMainWindow::initTestCase()
{
    quiet_capture_logging();
    _server = std::make_unique<RtspServerProcess>(QStringList{"--mount", "/sd=640x360"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

void TestMainWindow::init()
{
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestMainWindow::cleanup()
{
    _home.reset();
}

void TestMainWindow::construction()
{
    OutputCapture out;
    MainWindow window;
    QCOMPARE(out.finish(), QByteArray()); // no list file: no console line
    QCOMPARE(window.windowTitle(), QStringLiteral("IP Camera Player - Stable"));
    QCOMPARE(window.minimumSize(), QSize(1000, 700));
    QCOMPARE(window.status->currentMessage(), QStringLiteral("Ready"));
    QVERIFY(window.is_grid_mode);
    QVERIFY(window.cameras.empty());
    QCOMPARE(window.stack->currentWidget(), window.grid_panel);
    QVERIFY(window.dockOptions().testFlag(QMainWindow::AllowTabbedDocks));
    QVERIFY(window.dockOptions().testFlag(QMainWindow::AllowNestedDocks));

    auto* toolbar = window.findChild<QToolBar*>();
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), QStringLiteral("Main"));
    QStringList texts;
    for (QAction* action : toolbar->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    QCOMPARE(texts, (QStringList{"Start All", "Stop All", "|", "Toggle Grid/Dock", "|",
                                 "Add Camera", "Discover Cameras", "|", "About"}));

    ModalHandler closer;
    window.show_about_dialog();
    QCOMPARE(closer.seen.size(), 1);
    QVERIFY(closer.seen[0].startsWith(QStringLiteral("About | Velmora\n\nInfo:")));
    QVERIFY(closer.seen[0].contains(QStringLiteral("\n\nDeveloper: ")));

    QVERIFY(!QFile::exists(cameras_json())); // nothing written by the load
}

void TestMainWindow::load_messages_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("cameras");
    QTest::addColumn<QString>("status");

    QTest::newRow("empty list") << QByteArray("[]") << 0 << "Loaded 0 cameras";
    QTest::newRow("one camera") << "[" + camera_json(554, "a") + "]" << 1 << "Loaded 1 cameras";
}

void TestMainWindow::load_messages()
{
    QFETCH(QByteArray, content);
    QFETCH(int, cameras);
    QFETCH(QString, status);
    write_all(cameras_json(), content);
    MainWindow window;
    QCOMPARE(int(window.cameras.size()), cameras);
    QCOMPARE(window.status->currentMessage(), status);
    QCOMPARE(read_all(cameras_json()), content); // loading never writes the file
}

void TestMainWindow::round_trip_keeps_form_and_unknown_members()
{
    write_all(cameras_json(), R"([{"ip": "cam\u00e9", "x-note": "kept", "user": "u",
        "password": "", "port": 8554, "url": "ignored"}])");
    {
        MainWindow window;
        QCOMPARE(window.cameras.size(), std::size_t(1));
        // A missing resolution goes last; the url read from the file is rebuilt.
        const CameraConfig& settings = window.cameras[0]->settings;
        QCOMPARE(QString::fromStdString(settings["url"].get<std::string>()),
                 QStringLiteral("rtsp://u:@cam\u00e9:8554/"));
        window.close();
    }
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

void TestMainWindow::failed_load_keeps_unread_elements()
{
    const QByteArray content =
        "[" + camera_json(1, "a") + "," + camera_json(2, "b") + R"(, 42, {"ip": "after"}])";
    write_all(cameras_json(), content);
    OutputCapture out;
    {
        MainWindow window;
        QCOMPARE(window.cameras.size(), std::size_t(2));
        QCOMPARE(window.status->currentMessage(), QStringLiteral("Ready"));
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

void TestMainWindow::invalid_file_is_not_lost()
{
    const QByteArray content = "[{\"ip\": \"a\"";
    write_all(cameras_json(), content);
    OutputCapture out;
    {
        MainWindow window;
        QVERIFY(window.cameras.empty());
        QCOMPARE(window.status->currentMessage(), QStringLiteral("Ready"));
        QCOMPARE(read_all(cameras_json()), content);
        window.save_cameras();
    }
    QVERIFY(out.finish().startsWith("Failed to load cameras.json: "));
    QCOMPARE(read_all(cameras_json()), QByteArray("[]"));
    QCOMPARE(read_all(cameras_json() + QStringLiteral(".unread")), content);
}

void TestMainWindow::password_from_file_is_used_and_written_empty()
{
    write_all(cameras_json(), R"([{"user": "admin", "password": "pw1", "ip": "h"}])");
    MainWindow window;
    QCOMPARE(window.cameras[0]->settings["url"].get<std::string>(),
             std::string("rtsp://admin:pw1@h:554/"));
    window.save_cameras();
    QCOMPARE(window.status->currentMessage(), QStringLiteral("Cameras saved"));
    const QByteArray text = read_all(cameras_json());
    QVERIFY(!text.contains("pw1"));
    const CameraConfig saved = CameraConfig::parse(text.toStdString());
    QCOMPARE(saved[0]["password"].get<std::string>(), std::string());
    QCOMPARE(saved[0]["url"].get<std::string>(), std::string("rtsp://h:554/"));
}

void TestMainWindow::grid_follows_the_list()
{
    MainWindow window;
    for (const char* ip : {"a", "b", "c"})
        window._create_camera_from_settings({{"ip", ip}});
    QCOMPARE(window.grid_layout->count(), 3);
    const QPoint expected[] = {{0, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 3; ++i) {
        const CameraEntry& cam = *window.cameras[std::size_t(i)];
        QVERIFY(cam.label && cam.grid_container);
        QCOMPARE(cam.label->minimumSize(), QSize(320, 240));
        int row = -1, column = -1, rs = 0, cs = 0;
        window.grid_layout->getItemPosition(window.grid_layout->indexOf(cam.grid_container.data()),
                                            &row, &column, &rs, &cs);
        QCOMPARE(QPoint(row, column), expected[i]);
        QVERIFY(!cam.thread->isRunning()); // added cameras do not start
    }
    QPointer<ZoomLabel> old_view = window.cameras[0]->label;
    window.relayout_grid();
    QVERIFY(old_view.isNull());
    QCOMPARE(window.cameras[0]->label->zoom(), 1.0);
}

void TestMainWindow::frame_routing_fits_first_frame_only()
{
    MainWindow window;
    window._create_camera_from_settings({{"ip", "a"}});
    CameraEntry& cam = *window.cameras[0];
    cam.label->resize(640, 480);
    // Blue-green-red in, the right colours on screen.
    window.on_frame(cam, Frame(720, 1280, CV_8UC3, cv::Scalar(255, 0, 0)));
    QVERIFY(cam._fit_init);
    QCOMPARE(cam.label->zoom(), 0.5);
    const QImage shown = cam.label->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(640, 360));
    QCOMPARE(shown.pixel(10, 10), qRgb(0, 0, 255));

    // Later frames are presented without fit.
    cam.label->resize(320, 240);
    window.on_frame(cam, Frame(720, 1280, CV_8UC3, cv::Scalar(0, 255, 0)));
    QCOMPARE(cam.label->zoom(), 0.5);

    // A frame that cannot be converted is reported and still stored.
    OutputCapture out;
    const Frame two_channels(10, 10, CV_8UC2, cv::Scalar(7));
    window.on_frame(cam, two_channels);
    const QByteArray printed = out.finish();
    QVERIFY2(printed.contains("Frame error: "), printed.constData());
    QCOMPARE(cam.current_frame.data, two_channels.data);
}

void TestMainWindow::start_all_and_stop_all_play_cameras()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "," +
                                  camera_json(_server->port(), "/sd") + "]");
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    window.start_all();
    QCOMPARE(window.status->currentMessage(), QStringLiteral("Starting all"));
    for (const auto& cam : window.cameras)
        QVERIFY(cam->thread->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window.cameras[0]->current_frame.empty() &&
                                 !window.cameras[1]->current_frame.empty(),
                             15000);
    const CameraEntry& cam = *window.cameras[0];
    QVERIFY(cam._fit_init);
    QVERIFY(!cam.label->pixmap().isNull());
    QCOMPARE(cam.label->zoom(), ZoomGeometry::fit_zoom(QSize(640, 360), cam.label->size()));

    // Start All with cameras already running resumes them; "Starting all" shows last.
    window.start_all();
    QCOMPARE(window.status->currentMessage(), QStringLiteral("Starting all"));

    window.stop_all();
    QCOMPARE(window.status->currentMessage(), QStringLiteral("Stopped all"));
    for (const auto& entry : window.cameras)
        QVERIFY(!entry->thread->isRunning());
}

void TestMainWindow::worker_error_opens_box_then_status()
{
    write_all(cameras_json(), "[" + camera_json(closed_port(), "x") + "]");
    MainWindow window;
    ModalHandler closer;
    window.start_all();
    QTRY_COMPARE_WITH_TIMEOUT(
        closer.seen, QStringList{"Camera error (127.0.0.1) | Failed to open camera"}, 15000);
    QTRY_COMPARE(window.status->currentMessage(), QStringLiteral("Failed to open camera"));
}

void TestMainWindow::close_stops_workers_and_saves()
{
    write_all(cameras_json(), "[" + camera_json(_server->port(), "sd") + "]");
    MainWindow window;
    window.show();
    window.start_all();
    QTRY_VERIFY_WITH_TIMEOUT(!window.cameras[0]->current_frame.empty(), 15000);
    QFile::remove(cameras_json());
    QVERIFY(window.close());
    QVERIFY(!window.cameras[0]->thread->isRunning());
    QVERIFY(QFile::exists(cameras_json()));
}

void TestMainWindow::worker_whose_stop_timed_out_outlives_the_window()
{
    TcpRelay relay(quint16(_server->port()));
    write_all(cameras_json(), "[" + camera_json(relay.port(), "sd") + "]");
    QPointer<StreamThread> worker;
    {
        MainWindow window;
        window.start_all();
        QTRY_VERIFY_WITH_TIMEOUT(!window.cameras[0]->current_frame.empty(), 15000);
        worker = window.cameras[0]->thread.get();
        relay.set_frozen(true);
        QTest::qWait(300);
        window.close(); // waits 2 s for the blocked read, then saves
        QVERIFY(worker->isRunning());
    }
    QVERIFY(worker); // the window is gone, the running worker is not
    relay.set_frozen(false);
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 40000);
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
