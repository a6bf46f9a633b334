#include "core/configpaths.h"
#include "discovery/devicerecord.h"
#include "discovery/hostscan.h"
#include "discovery/streampathcheck.h"
#include "gui/cameragrid.h"
#include "gui/discoverydialog.h"
#include "gui/dockarranger.h"
#include "gui/mainwindow.h"
#include "stream/ffmpeglogging.h"
#include "stream/streamthread.h"
#include "support/fakeonvifdevice.h"
#include "support/fixtures.h"
#include "support/netns.h"
#include "support/rtspserverprocess.h"
#include "support/scriptedrtspserver.h"
#include "support/ssdpresponder.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <mutex>

namespace
{

FoundDevice rtsp_device(const std::string& ip, int streams)
{
    FoundDevice d;
    d.ip = ip;
    d.port = 554;
    d.name = "RTSP Camera (" + ip + ":554)";
    for (int i = 0; i < streams; ++i)
        d.streams.push_back(STREAM_PATH_TABLE[std::size_t(i + 1)]);
    return d;
}

// Lets a test release a fake run's steps one at a time.
class Gate
{
public:
    void open()
    {
        std::lock_guard<std::mutex> guard(_lock);
        ++_opened;
        _changed.notify_all();
    }
    // Waits until opened `n` times, or the run is aborted.
    void wait(int n, const std::atomic<bool>* abort)
    {
        std::unique_lock<std::mutex> guard(_lock);
        while (_opened < n && !(abort && abort->load()))
            _changed.wait_for(guard, std::chrono::milliseconds(20));
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    int _opened = 0;
};

QStringList lines(const DiscoveryDialog& dialog)
{
    QStringList result;
    for (int i = 0; i < dialog.list_widget->count(); ++i)
        result << dialog.list_widget->item(i)->text();
    return result;
}

bool scanning(const DiscoveryDialog& d)
{
    return !d.scan_btn->isEnabled() && !d.method_combo->isEnabled() && !d.progress_bar->isHidden();
}

} // namespace

class TestDiscoveryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initial_state();
    void rtsp_devices_appear_as_they_finish();
    void ssdp_devices_appear_together_at_the_end();
    void onvif_cameras_are_listed_for_sign_in_and_added_by_address();
    void nothing_found_and_failure();
    void selection_enables_add_also_during_a_run();
    void records_for_devices();
    void scanned_camera_is_added_with_a_path_that_plays();
    void add_selected_adds_in_selection_order_saving_each();
    void cameras_already_in_the_list_are_marked();
    void cancel_during_run_adds_nothing();
    void rtsp_scan_end_to_end_in_a_namespace();
    void ssdp_search_end_to_end_in_a_namespace();
    void onvif_cameras_play_end_to_end_in_a_namespace();
};

void TestDiscoveryDialog::initial_state()
{
    DiscoveryDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Discover IP Cameras"));
    QCOMPARE(dialog.minimumSize(), QSize(500, 440));
    QCOMPARE(dialog.maximumSize(), QSize(500, 440));
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Select method and click 'Scan'"));
    QCOMPARE(dialog.method_combo->itemText(0), QStringLiteral("Scan RTSP Cameras (Recommended)"));
    QCOMPARE(dialog.method_combo->itemText(1), QStringLiteral("Discover ONVIF Devices (SSDP)"));
    QCOMPARE(dialog.method_combo->currentIndex(), 0);
    QCOMPARE(dialog.list_widget->selectionMode(), QAbstractItemView::MultiSelection);
    QVERIFY(dialog.progress_bar->isHidden());
    QCOMPARE(dialog.progress_bar->maximum(), 0);
    QVERIFY(dialog.scan_btn->isEnabled());
    QVERIFY(!dialog.add_btn->isEnabled());
    QCOMPARE(dialog.cancel_btn->text(), QStringLiteral("Cancel"));
    // Every control can be named by a screen reader or driven by automation.
    for (QWidget* control :
         {static_cast<QWidget*>(dialog.method_combo), static_cast<QWidget*>(dialog.list_widget),
          static_cast<QWidget*>(dialog.progress_bar), static_cast<QWidget*>(dialog.user_edit),
          static_cast<QWidget*>(dialog.password_edit)})
        QVERIFY(!control->accessibleName().isEmpty());
    // The sign-in belongs to the ONVIF search alone, and the password is never shown.
    QCOMPARE(dialog.password_edit->echoMode(), QLineEdit::Password);
    QVERIFY(!dialog.user_edit->isEnabled() && !dialog.password_edit->isEnabled());
    dialog.method_combo->setCurrentIndex(2);
    QVERIFY(dialog.user_edit->isEnabled() && dialog.password_edit->isEnabled());
    dialog.method_combo->setCurrentIndex(1);
    QVERIFY(!dialog.user_edit->isEnabled() && !dialog.password_edit->isEnabled());

    // From the keyboard, the sign-in comes right after the method, as seen.
    dialog.method_combo->setCurrentIndex(2);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.method_combo->setFocus();
    QList<QWidget*> order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget();
    }
    QCOMPARE(order, (QList<QWidget*>{dialog.user_edit, dialog.password_edit, dialog.list_widget,
                                     dialog.scan_btn}));
}

void TestDiscoveryDialog::rtsp_devices_appear_as_they_finish()
{
    DiscoveryDialog dialog;
    Gate gate;
    dialog.rtsp_scan = [&gate](const auto& post, const std::atomic<bool>* abort) {
        post(rtsp_device("192.168.1.20", 3)); // a fast camera with a higher address
        gate.wait(1, abort);
        post(rtsp_device("192.168.1.7", 1));
        gate.wait(2, abort);
    };
    dialog.scan_btn->click();
    QVERIFY(scanning(dialog));
    QTRY_COMPARE(lines(dialog), QStringList{"RTSP Camera (192.168.1.20:554) (3 stream)"});
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Found 1 device(s)"));
    QVERIFY(scanning(dialog));
    gate.open();
    QTRY_COMPARE(dialog.list_widget->count(), 2);
    QCOMPARE(lines(dialog)[1], QStringLiteral("RTSP Camera (192.168.1.7:554) (1 stream)"));
    gate.open();
    QTRY_VERIFY(!scanning(dialog));
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Found 2 device(s)"));

    // A new Scan forgets the earlier results.
    dialog.rtsp_scan = [](const auto&, const std::atomic<bool>*) {};
    dialog.scan_btn->click();
    QCOMPARE(dialog.list_widget->count(), 0);
    QVERIFY(dialog.devices.empty());
    QTRY_COMPARE(dialog.status_label->text(), QStringLiteral("No cameras found."));
}

void TestDiscoveryDialog::ssdp_devices_appear_together_at_the_end()
{
    DiscoveryDialog dialog;
    Gate gate;
    int timeout_asked = 0;
    dialog.ssdp_search = [&](int timeout, const std::atomic<bool>* abort) {
        timeout_asked = timeout;
        gate.wait(1, abort);
        SsdpSearch search;
        search.devices = {{"192.168.1.20", 0, "IP Camera (192.168.1.20)", {}, "http://x/"},
                          {"192.168.1.21", 0, "", {}, "http://y/"},
                          {"192.168.1.22", 0, "Lobby %1 and %2", {}, "http://z/"}};
        return search;
    };
    dialog.method_combo->setCurrentIndex(1);
    dialog.scan_btn->click();
    QTest::qWait(100);
    QCOMPARE(dialog.list_widget->count(), 0); // nothing while the search runs
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Scanning network..."));
    gate.open();
    QTRY_VERIFY(!scanning(dialog));
    QCOMPARE(timeout_asked, 5);
    // A name's own "%1" stays as it is.
    QCOMPARE(lines(dialog), (QStringList{"IP Camera (192.168.1.20) (0 stream)", " (0 stream)",
                                         "Lobby %1 and %2 (0 stream)"}));
    QCOMPARE(dialog.status_label->text(), QStringLiteral("Found 3 device(s)"));
}

void TestDiscoveryDialog::onvif_cameras_are_listed_for_sign_in_and_added_by_address()
{
    DiscoveryDialog dialog;
    QCOMPARE(dialog.method_combo->itemText(2),
             QStringLiteral("Discover ONVIF Cameras (WS-Discovery)"));
    int timeout_asked = 0;
    OnvifLogin login_given;
    dialog.onvif_search = [&](int timeout, const OnvifLogin& login, const std::atomic<bool>*) {
        timeout_asked = timeout;
        login_given = login;
        SsdpSearch search;
        FoundDevice door{"10.0.0.2", 0, "Front Door", {}, "http://10.0.0.2/onvif/device_service"};
        door.sign_in_needed = true;
        search.devices = {door};
        return search;
    };
    dialog.method_combo->setCurrentIndex(2);
    dialog.user_edit->setText(QStringLiteral("admin"));
    dialog.password_edit->setText(QStringLiteral("pa:ss word"));
    dialog.scan_btn->click();
    QTRY_VERIFY(!scanning(dialog));
    QCOMPARE(timeout_asked, 5);
    QCOMPARE(login_given.user, std::string("admin"));
    QCOMPARE(login_given.password, std::string("pa:ss word"));
    QCOMPARE(lines(dialog), QStringList{"Front Door (sign-in needed)"});
    std::vector<CameraConfig> added;
    connect(&dialog, &DiscoveryDialog::camera_selected, this,
            [&](const CameraConfig& record) { added.push_back(record); });
    dialog.list_widget->item(0)->setSelected(true);
    dialog.on_add();
    QCOMPARE(added.size(), std::size_t(1));
    QCOMPARE(QString::fromStdString(added[0]["ip"].get<std::string>()), QStringLiteral("10.0.0.2"));
    QVERIFY(added[0]["streams"].empty());
    QCOMPARE(QString::fromStdString(added[0]["stream_path"].get<std::string>()), QString());
}

void TestDiscoveryDialog::nothing_found_and_failure()
{
    DiscoveryDialog dialog;
    dialog.rtsp_scan = [](const auto&, const std::atomic<bool>*) {};
    dialog.scan_btn->click();
    QTRY_VERIFY(!scanning(dialog));
    QCOMPARE(dialog.status_label->text(), QStringLiteral("No cameras found."));

    dialog.ssdp_search = [](int, const std::atomic<bool>*) {
        SsdpSearch search;
        search.error = "cannot send the search: Network is unreachable";
        return search;
    };
    dialog.method_combo->setCurrentIndex(1);
    dialog.scan_btn->click();
    QTRY_VERIFY(!scanning(dialog));
    QCOMPARE(dialog.status_label->text(),
             QStringLiteral("Discovery failed: cannot send the search: Network is unreachable"));
}

void TestDiscoveryDialog::selection_enables_add_also_during_a_run()
{
    DiscoveryDialog dialog;
    Gate gate;
    dialog.rtsp_scan = [&gate](const auto& post, const std::atomic<bool>* abort) {
        post(rtsp_device("10.0.0.2", 1));
        gate.wait(1, abort);
    };
    dialog.scan_btn->click();
    QTRY_COMPARE(dialog.list_widget->count(), 1);
    dialog.list_widget->item(0)->setSelected(true);
    QVERIFY(dialog.add_btn->isEnabled());
    QVERIFY(scanning(dialog));
    dialog.list_widget->item(0)->setSelected(false);
    QVERIFY(!dialog.add_btn->isEnabled());
    gate.open();
    QTRY_VERIFY(!scanning(dialog));

    // Nothing selected: Add does nothing and the dialog stays open.
    dialog.show();
    dialog.on_add();
    QVERIFY(dialog.isVisible());
}

void TestDiscoveryDialog::records_for_devices()
{
    const std::string rtsp = record_for_device(rtsp_device("10.0.0.9", 2)).dump();
    QCOMPARE(
        QString::fromStdString(rtsp),
        QStringLiteral("{\"protocol\":\"rtsp\",\"user\":\"\",\"password\":\"\",\"ip\":\"10.0.0.9\","
                       "\"port\":554,\"stream_path\":\"0\",\"streams\":[{\"path\":\"0\",\"label\":"
                       "\"Main\"},{\"path\":\"1\",\"label\":\"Sub\"}],\"resolution\":[1280,720]}"));
    // Stream sizes the device told follow path and label; unknown ones are
    // not written.
    FoundDevice sized = rtsp_device("10.0.0.9", 2);
    sized.streams[0].width = 1920;
    sized.streams[0].height = 1080;
    QCOMPARE(QString::fromStdString(record_for_device(sized)["streams"].dump()),
             QStringLiteral("[{\"path\":\"0\",\"label\":\"Main\",\"width\":1920,\"height\":"
                            "1080},{\"path\":\"1\",\"label\":\"Sub\"}]"));
    // Its size known, the camera plays at it ("Full"), not shrunk to 720p.
    QCOMPARE(QString::fromStdString(record_for_device(sized)["resolution"].dump()),
             QStringLiteral("[0,0]"));
    // A name the device told is the camera's; one made up to list it by is not.
    FoundDevice named{"10.0.0.8", 0, "Porch Camera", {}, "http://10.0.0.8/d.xml"};
    named.own_name = true;
    QCOMPARE(QString::fromStdString(record_for_device(named).dump()),
             QStringLiteral(
                 "{\"name\":\"Porch Camera\",\"protocol\":\"rtsp\",\"user\":\"\",\"password\":"
                 "\"\",\"ip\":\"10.0.0.8\",\"port\":554,\"stream_path\":\"\",\"streams\":[],"
                 "\"resolution\":[1280,720]}"));
    const FoundDevice unnamed{"10.0.0.8", 0, "IP Camera (10.0.0.8)", {}, "http://10.0.0.8/d.xml"};
    QVERIFY(!record_for_device(unnamed).contains("name"));
}

void TestDiscoveryDialog::scanned_camera_is_added_with_a_path_that_plays()
{
    // The test server acknowledges OPTIONS for any path but serves one, a
    // row far down the table.
    quiet_ffmpeg_logging();
    RtspServerProcess server({"--mount", "/live/main=640x360"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    const auto found = check_host("127.0.0.1", {uint16_t(server.port())}, std::chrono::seconds(2));
    QVERIFY(found);
    QVERIFY(found->streams.size() > 1); // the list keeps every acknowledged row
    const CameraConfig record = record_for_device(*found);
    QCOMPARE(QString::fromStdString(record["stream_path"].get<std::string>()),
             QStringLiteral("live/main"));
    StreamThread worker(QString::fromStdString(build_url(record)), {640, 360});
    QSignalSpy first(&worker, &StreamThread::first_frame_received);
    worker.start_streaming();
    QVERIFY(first.wait(20000));
    worker.stop_streaming();

    // DESCRIBE answers: what confirms a path and what does not.
    const std::string sdp = "v=0\r\nm=audio 0 RTP/AVP 0\r\nm=video 0 RTP/AVP 96\r\n";
    QVERIFY(describe_confirms_stream(
        "RTSP/1.0 200 OK\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp));
    QVERIFY(describe_confirms_stream("RTSP/1.0 401 Unauthorized\r\n\r\n"));
    QVERIFY(!describe_confirms_stream("RTSP/1.0 200 OK\r\n\r\nv=0\r\nm=audio 0 RTP/AVP 0\r\n"));
    QVERIFY(!describe_confirms_stream("RTSP/1.0 200 OK\r\n\r\n"));
    QVERIFY(!describe_confirms_stream("RTSP/1.0 404 Not Found\r\n\r\n"));
    QVERIFY(!describe_confirms_stream("HTTP/1.1 200 OK\r\n\r\nm=video 0 RTP/AVP 96\r\n"));
}

void TestDiscoveryDialog::add_selected_adds_in_selection_order_saving_each()
{
    TemporaryHome home;
    QVERIFY(home.ready());
    MainWindow window;
    ModalHandler drive([&](QWidget* modal) {
        auto* dialog = qobject_cast<DiscoveryDialog*>(modal);
        if (!dialog)
            return;
        if (dialog->devices.empty()) {
            if (dialog->scan_btn->isEnabled() && dialog->list_widget->count() == 0) {
                dialog->rtsp_scan = [](const auto& post, const std::atomic<bool>*) {
                    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
                        post(rtsp_device(ip, 1));
                };
                dialog->scan_btn->click();
            }
            return;
        }
        if (dialog->scan_btn->isEnabled() && dialog->list_widget->count() == 4) {
            // Files seen after each addition: each camera is saved before the next.
            std::vector<std::size_t> saved;
            connect(dialog, &DiscoveryDialog::camera_selected, dialog, [&saved] {
                const auto file =
                    CameraConfig::parse(read_all(config_paths::cameras_json()).toStdString());
                saved.push_back(file.size());
            });
            for (int row : {3, 0, 2})
                dialog->list_widget->item(row)->setSelected(true);
            dialog->add_btn->click();
            QCOMPARE(saved, (std::vector<std::size_t>{1, 2, 3}));
        }
    });
    window.open_discovery_dialog();
    QCOMPARE(window.cameras().size(), std::size_t(3));
    QStringList ips;
    for (const auto& cam : window.cameras()) {
        ips << QString::fromStdString(cam->settings["ip"].get<std::string>());
        QVERIFY(!cam->thread->isRunning());
    }
    QCOMPARE(ips, (QStringList{"10.0.0.4", "10.0.0.1", "10.0.0.3"}));
    QCOMPARE(window.grid_panel()->grid_layout()->count(), 3);
}

void TestDiscoveryDialog::cancel_during_run_adds_nothing()
{
    TemporaryHome home;
    QVERIFY(home.ready());
    MainWindow window;
    Gate gate;
    QPointer<DiscoveryDialog> first;
    ModalHandler drive([&](QWidget* modal) {
        auto* dialog = qobject_cast<DiscoveryDialog*>(modal);
        if (!dialog || first || !dialog->scan_btn->isEnabled())
            return;
        first = dialog;
        dialog->rtsp_scan = [&gate](const auto& post, const std::atomic<bool>* abort) {
            gate.wait(1, abort);
            if (!abort->load())
                post(rtsp_device("10.0.0.5", 1));
        };
        dialog->scan_btn->click();
        dialog->cancel_btn->click();
    });
    window.open_discovery_dialog();
    QVERIFY(first && first->isHidden());
    // Cancel stopped the run: it ends without its gate ever opening.
    QTRY_VERIFY(!first->run_active());
    QTRY_VERIFY(first->scan_btn->isEnabled());
    QCOMPARE(first->list_widget->count(), 0);
    QVERIFY(window.cameras().empty());

    QPointer<DiscoveryDialog> second;
    ModalHandler look([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<DiscoveryDialog*>(modal)) {
            second = dialog;
            dialog->reject();
        }
    });
    window.open_discovery_dialog();
    QVERIFY(second && second != first);
    QCOMPARE(second->list_widget->count(), 0);
    QVERIFY(window.cameras().empty());
}

void TestDiscoveryDialog::rtsp_scan_end_to_end_in_a_namespace()
{
    TestNamespaces ns;
    const std::string net = ns.add("vdlg");
    ns.ip({"addr", "add", "10.214.0.1/30", "dev", "lo"}, net);
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));
    // Both hosts of the /30 are this namespace's own; .2 answers on 8554.
    ns.ip({"addr", "add", "10.214.0.2/32", "dev", "lo"}, net);
    ScriptedRtspServer camera(
        [](const std::string&) { return ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n"); },
        {8554}, "10.214.0.2", net);
    QVERIFY(camera.listening());

    DiscoveryDialog dialog;
    const auto real_scan = dialog.rtsp_scan;
    // The real scan, on the dialog's background thread moved into the namespace.
    dialog.rtsp_scan = [&](const auto& post, const std::atomic<bool>* abort) {
        run_in_netns(net, [&] {
            if (get_local_networks() == std::vector<std::string>{"10.214.0.0/30"})
                real_scan(post, abort);
        });
    };
    dialog.scan_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!scanning(dialog), 20000);
    QCOMPARE(lines(dialog), QStringList{"RTSP Camera (10.214.0.2:8554) (24 stream)"});
}

void TestDiscoveryDialog::ssdp_search_end_to_end_in_a_namespace()
{
    TestNamespaces ns;
    const std::string net = ns.add("vdlgssdp");
    ns.ip({"route", "add", "239.0.0.0/8", "dev", "lo", "src", "127.0.0.1"}, net);
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));
    const std::string body =
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>"
        "urn:schemas-upnp-org:device:Basic:1</deviceType><friendlyName>Gate</friendlyName>"
        "</device></root>";
    ScriptedRtspServer description(
        [body](const std::string&) {
            return ScriptedRtspServer::send("HTTP/1.1 200 OK\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
        },
        {0}, "127.0.0.1", net);
    SsdpResponder responder({{"127.0.0.9",
                              "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:" +
                                  std::to_string(description.port()) + "/d.xml\r\n\r\n",
                              std::chrono::milliseconds(10)}},
                            net);
    QVERIFY(description.listening() && responder.ready());

    DiscoveryDialog dialog;
    const auto real_search = dialog.ssdp_search;
    dialog.ssdp_search = [&](int timeout, const std::atomic<bool>* abort) {
        SsdpSearch search;
        run_in_netns(net, [&] { search = real_search(timeout, abort); });
        return search;
    };
    dialog.method_combo->setCurrentIndex(1);
    dialog.scan_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!scanning(dialog), 20000);
    QCOMPARE(lines(dialog), QStringList{"Gate (0 stream)"});
    QCOMPARE(dialog.devices[0].ip, std::string("127.0.0.9"));
}

void TestDiscoveryDialog::onvif_cameras_play_end_to_end_in_a_namespace()
{
    TestNamespaces ns;
    const std::string net = ns.add("vdlgonvif");
    ns.ip({"route", "add", "239.0.0.0/8", "dev", "lo", "src", "127.0.0.1"}, net);
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));
    // This thread, and all it starts from here on (the RTSP server, the
    // devices, the dialog's run, the stream worker), live in the namespace.
    NetnsScope inside(net);
    QVERIFY(inside.entered());
    quiet_ffmpeg_logging();
    RtspServerProcess rtsp({"--auth", "admin:secret", "--mount", "/live/main=640x360", "--mount",
                            "/live/sub=320x180"});
    QVERIFY2(rtsp.started(), qPrintable(rtsp.error()));
    const std::string rtsp_at = "rtsp://127.0.0.1:" + std::to_string(rtsp.port());

    FakeOnvifDevice::Options door_options;
    door_options.password = "secret";
    door_options.profiles = {{"p0", "MainStream", 640, 360, rtsp_at + "/live/main"},
                             {"p1", "SubStream", 320, 180, rtsp_at + "/live/sub"}};
    door_options.ptz = true;
    FakeOnvifDevice door(door_options, "127.0.0.2");
    FakeOnvifDevice::Options yard_options = door_options;
    yard_options.ptz = false;
    yard_options.password = "another";
    FakeOnvifDevice yard(yard_options, "127.0.0.3");
    QVERIFY(door.listening() && yard.listening());
    using std::chrono::milliseconds;
    SsdpResponder responder(
        {
            {"127.0.0.2",
             probe_matches_xml(
                 "{RelatesTo}",
                 probe_match_xml("urn:uuid:door",
                                 "http://[fe80::2]/onvif/device_service " + door.device_address(),
                                 "onvif://www.onvif.org/name/Front%20Door")),
             milliseconds(10)},
            {"127.0.0.4",
             probe_matches_xml("urn:uuid:not-ours",
                               probe_match_xml("urn:uuid:stranger", "http://127.0.0.4/", "")),
             milliseconds(10)},
            {"127.0.0.5", "<s:Envelope><broken", milliseconds(10)},
            {"127.0.0.3",
             probe_matches_xml("{RelatesTo}",
                               probe_match_xml("urn:uuid:yard", yard.device_address(),
                                               "onvif://www.onvif.org/name/Yard")),
             milliseconds(10)},
        },
        net, WS_DISCOVERY_PORT);
    QVERIFY(responder.ready());

    DiscoveryDialog dialog;
    dialog.method_combo->setCurrentIndex(2);
    dialog.user_edit->setText(QStringLiteral("admin"));
    dialog.password_edit->setText(QStringLiteral("secret"));
    dialog.scan_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(!scanning(dialog), 30000);
    // The yard camera refuses this sign-in and is listed for one of its own.
    QCOMPARE(lines(dialog), QStringList({"Front Door (2 stream)", "Yard (sign-in needed)"}));

    std::vector<CameraConfig> added;
    connect(&dialog, &DiscoveryDialog::camera_selected, this,
            [&](const CameraConfig& record) { added.push_back(record); });
    dialog.list_widget->item(0)->setSelected(true);
    dialog.list_widget->item(1)->setSelected(true);
    dialog.on_add();
    QCOMPARE(added.size(), std::size_t(2));
    const CameraConfig& front = added[0];
    // The device's own name comes with it.
    QCOMPARE(QString::fromStdString(front["name"].get<std::string>()),
             QStringLiteral("Front Door"));
    QCOMPARE(QString::fromStdString(front["ip"].get<std::string>()), QStringLiteral("127.0.0.1"));
    QCOMPARE(front["port"].get<int>(), rtsp.port());
    QCOMPARE(QString::fromStdString(front["stream_path"].get<std::string>()),
             QStringLiteral("live/main"));
    QCOMPARE(QString::fromStdString(front["user"].get<std::string>()), QStringLiteral("admin"));
    QCOMPARE(QString::fromStdString(front["password"].get<std::string>()),
             QStringLiteral("secret"));
    QCOMPARE(QString::fromStdString(front["streams"][1]["label"].get<std::string>()),
             QStringLiteral("SubStream 320\u00d7180"));
    // How to reach its device again, to move it: the main stream's profile.
    QCOMPARE(QString::fromStdString(front["onvif"].dump()),
             QString::fromStdString(CameraConfig({{"device", door.device_address()},
                                                  {"profile", "p0"},
                                                  {"ptz", door.ptz_address()}})
                                        .dump()));
    const CameraConfig& back = added[1];
    QCOMPARE(QString::fromStdString(back["ip"].get<std::string>()), QStringLiteral("127.0.0.3"));
    QVERIFY(!back.contains("onvif"));
    QVERIFY(back["streams"].empty());
    QCOMPARE(QString::fromStdString(back["password"].get<std::string>()), QString());
    // The password went over the wire only as digests.
    for (const FakeOnvifDevice* device : {&door, &yard})
        for (const std::string& request : device->requests())
            QVERIFY(request.find("secret") == std::string::npos);

    StreamThread worker(QString::fromStdString(build_url(front)), {640, 360});
    QSignalSpy first(&worker, &StreamThread::first_frame_received);
    worker.start_streaming();
    QVERIFY(first.wait(20000));
    worker.stop_streaming();
}

void TestDiscoveryDialog::cameras_already_in_the_list_are_marked()
{
    DiscoveryDialog dialog;
    dialog.set_known_cameras({CameraConfig::parse(R"({"ip":"10.0.0.2","port":554})"),
                              CameraConfig::parse(R"({"ip":"10.0.0.3","port":8554})")});
    dialog.rtsp_scan = [](const auto& post, const std::atomic<bool>*) {
        for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
            post(rtsp_device(ip, 1));
    };
    dialog.scan_btn->click();
    QTRY_VERIFY(!scanning(dialog));
    // The same address on another port is another camera.
    QCOMPARE(lines(dialog), (QStringList{"RTSP Camera (10.0.0.1:554) (1 stream)",
                                         "RTSP Camera (10.0.0.2:554) (1 stream) (already added)",
                                         "RTSP Camera (10.0.0.3:554) (1 stream)"}));
    QVERIFY(dialog.list_widget->selectedItems().isEmpty());

    // The window tells the dialog its cameras.
    TemporaryHome home;
    QVERIFY(home.ready());
    write_all(config_paths::cameras_json(),
              R"([{"protocol":"rtsp","user":"","password":"","ip":"10.0.0.2","port":554,)"
              R"("stream_path":"x","resolution":[1280,720]}])");
    MainWindow window;
    QStringList seen;
    ModalHandler drive([&](QWidget* modal) {
        auto* found = qobject_cast<DiscoveryDialog*>(modal);
        if (!found)
            return;
        if (found->list_widget->count() == 0 && found->scan_btn->isEnabled()) {
            found->rtsp_scan = [](const auto& post, const std::atomic<bool>*) {
                post(rtsp_device("10.0.0.2", 1));
            };
            found->scan_btn->click();
            return;
        }
        if (found->scan_btn->isEnabled() && found->list_widget->count() == 1) {
            seen = lines(*found);
            found->reject();
        }
    });
    window.open_discovery_dialog();
    QCOMPARE(seen, QStringList{"RTSP Camera (10.0.0.2:554) (1 stream) (already added)"});
}

QTEST_MAIN(TestDiscoveryDialog)
#include "test_discoverydialog.moc"
