#include "stream/capturelogging.h"
#include "stream/captureopener.h"
#include "stream/credentials.h"
#include "stream/framepool.h"
#include "stream/packetdecoder.h"
#include "stream/streamsource.h"
#include "stream/streamthread.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"
#include "support/rtspserverprocess.h"
#include "support/tcprelay.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <opencv2/videoio.hpp>

namespace
{

// Everything one worker reports, in the order it reached the test's thread.
class Recorder : public QObject
{
public:
    explicit Recorder(StreamThread& worker)
    {
        connect(&worker, &StreamThread::frame_received, this, [this](const Frame& frame) {
            ++frames;
            last_size = QSize(frame.cols, frame.rows);
            if (frames == 1)
                events << QStringLiteral("frame");
        });
        connect(&worker, &StreamThread::first_frame_received, this,
                [this] { events << QStringLiteral("first"); });
        connect(&worker, &StreamThread::status_signal, this,
                [this](const QString& text) { events << text; });
        connect(&worker, &StreamThread::error_signal, this, [this](const QString& text) {
            events << QStringLiteral("error: ") + text;
            errors << text;
        });
        connect(&worker, &StreamThread::picture_lost, this,
                [this] { events << QStringLiteral("lost"); });
    }

    QStringList events;
    QStringList errors;
    int frames = 0;
    QSize last_size;
};

} // namespace

// The number that the test server's --stamp wrote into a frame's top ninth
// (16 blocks, bit i in block i, the last one for even parity); -1 if none.
int stamp_of(const Frame& frame)
{
    const cv::Vec3b* row = frame.ptr<cv::Vec3b>(frame.rows / 18);
    unsigned code = 0;
    for (int i = 0; i < 16; ++i)
        if (row[int((i + 0.5) * frame.cols / 16)][1] > 128)
            code |= 1u << i;
    return __builtin_popcount(code) % 2 == 0 ? int(code & 0x7fff) : -1;
}

class TestStreamThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void frames_at_target_size_data();
    void frames_at_target_size();
    void fit_within_data();
    void fit_within();
    void udp_only_camera_opens();
    void many_failing_opens_at_once();
    void hand_off_presents_every_frame_while_the_window_keeps_up();
    void hand_off_holds_one_frame_while_the_window_is_blocked();
    void frame_pool_gives_back_only_frames_no_one_holds();
    void frames_the_window_holds_are_never_written();
    void network_pictures_are_not_held_back();
    void lost_stream_is_reported_and_reconnects();
    void stop_during_reconnect_wait_ends_at_once();
    void control_statuses_and_runs();
    void closed_port_fails_to_open();
    void stop_while_opening_ends_at_once();
    void opening_deadline();
    void stop_while_streaming_releases_capture();
    void worker_outliving_its_stop_is_not_destroyed_while_running();
    void no_password_is_printed_or_reported_data();
    void no_password_is_printed_or_reported();
    void strip_credentials_data();
    void strip_credentials();

private:
    std::unique_ptr<RtspServerProcess> _server;
};

void TestStreamThread::initTestCase()
{
    quiet_capture_logging();
    _server = std::make_unique<RtspServerProcess>(QStringList{
        "--mount", "/hd=1280x720", "--mount", "/sd=640x360", "--mount", "/vga=640x480"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

void TestStreamThread::cleanupTestCase()
{
    _server.reset();
}

void TestStreamThread::frames_at_target_size_data()
{
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("resizes");

    QTest::addColumn<QSize>("shown");

    // The target bounds the picture; its shape stays the stream's.
    QTest::newRow("720p within 640x480") << "/hd" << QSize(640, 480) << true << QSize(640, 360);
    QTest::newRow("360p within 1280x720") << "/sd" << QSize(1280, 720) << true << QSize(1280, 720);
    QTest::newRow("4:3 within 1280x720") << "/vga" << QSize(1280, 720) << true << QSize(960, 720);
    QTest::newRow("equal to target") << "/sd" << QSize(640, 360) << false << QSize(640, 360);
}

void TestStreamThread::frames_at_target_size()
{
    QFETCH(QString, mount);
    QFETCH(QSize, target);
    QFETCH(bool, resizes);
    QFETCH(QSize, shown);
    StreamThread worker(_server->url(mount), {target.width(), target.height()});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames >= 3, 15000);
    QCOMPARE(rec.last_size, shown);
    QCOMPARE(worker.resizes(), resizes);
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
}

void TestStreamThread::fit_within_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("same shape, smaller") << QSize(1280, 720) << QSize(640, 360) << QSize(640, 360);
    QTest::newRow("same shape, larger") << QSize(640, 360) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("4:3 in 16:9") << QSize(640, 480) << QSize(1280, 720) << QSize(960, 720);
    QTest::newRow("16:9 in 4:3") << QSize(1280, 720) << QSize(640, 480) << QSize(640, 360);
    QTest::newRow("rounding held in bound")
        << QSize(1366, 768) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("tall picture") << QSize(720, 1280) << QSize(1280, 720) << QSize(405, 720);
    QTest::newRow("thin line keeps a pixel") << QSize(4000, 1) << QSize(640, 480) << QSize(640, 1);
    QTest::newRow("zero bound: as read") << QSize(640, 480) << QSize(0, 720) << QSize(640, 480);
    QTest::newRow("unknown source") << QSize(0, 0) << QSize(1280, 720) << QSize(0, 0);
}

void TestStreamThread::fit_within()
{
    QFETCH(QSize, source);
    QFETCH(QSize, bound);
    QFETCH(QSize, expected);
    const FrameSize got =
        ::fit_within({source.width(), source.height()}, {bound.width(), bound.height()});
    QCOMPARE(QSize(got.width, got.height), expected);
}

void TestStreamThread::udp_only_camera_opens()
{
    RtspServerProcess udp_only({"--udp-only", "--mount", "/sd=640x360"});
    QVERIFY2(udp_only.started(), qPrintable(udp_only.error()));
    StreamThread worker(udp_only.url(QStringLiteral("/sd")), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames >= 3 || !rec.errors.isEmpty(), 20000);
    QCOMPARE(rec.errors, QStringList());
    worker.stop_streaming();
}

void TestStreamThread::many_failing_opens_at_once()
{
    // Sixteen cameras that cannot open, started together, again and again:
    // every one ends with its error and the process lives.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<StreamThread>> workers;
        std::vector<std::unique_ptr<Recorder>> recorders;
        for (int i = 0; i < 16; ++i) {
            const quint16 port = i < 12 ? closed_port() : silent.serverPort();
            workers.push_back(std::make_unique<StreamThread>(
                QStringLiteral("rtsp://127.0.0.1:%1/live%2").arg(port).arg(i)));
            workers.back()->set_timeout_ms(3000);
            recorders.push_back(std::make_unique<Recorder>(*workers.back()));
        }
        for (auto& worker : workers)
            worker->start_streaming();
        for (std::size_t i = 0; i < workers.size(); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(workers[i]->isFinished(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!recorders[i]->errors.isEmpty(), 5000);
            QCOMPARE(recorders[i]->frames, 0);
        }
    }
}

void TestStreamThread::hand_off_presents_every_frame_while_the_window_keeps_up()
{
    StreamThread worker(_server->url(QStringLiteral("/sd")), {640, 360});
    Recorder rec(worker);
    // The window's thread keeps up: it runs its event loop the whole time
    // (QTRY would sleep between passes, and a burst of decoded frames could
    // then outrun it).
    QEventLoop loop;
    connect(&worker, &StreamThread::frame_received, &loop, [&] {
        if (rec.frames >= 50)
            loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    worker.start_streaming();
    loop.exec();
    QVERIFY(rec.frames >= 50);
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
    QCoreApplication::processEvents(); // a delivery still queued
    // Every frame read was presented, or replaced while waiting by a newer
    // one; a window thread that keeps up (idle here, unless the machine is
    // loaded beyond it) is handed nearly all of them.
    QCOMPARE(rec.frames + worker.skipped_frames(), worker.frames_read());
    QVERIFY2(worker.skipped_frames() < worker.frames_read() / 4,
             qPrintable(QString::number(worker.skipped_frames())));
}

void TestStreamThread::frame_pool_gives_back_only_frames_no_one_holds()
{
    FramePool pool(2);
    QVERIFY(pool.take().empty()); // nothing kept yet
    Frame first(4, 4, CV_8UC3), second(4, 4, CV_8UC3), third(4, 4, CV_8UC3);
    pool.keep(first);
    pool.keep(first); // the same memory once
    pool.keep(second);
    pool.keep(third); // beyond the capacity: not kept
    QCOMPARE(pool.size(), std::size_t(2));
    QVERIFY(pool.take().empty()); // both still held here
    const uchar* first_memory = first.data;
    first.release();
    {
        const Frame taken = pool.take();
        QCOMPARE(taken.data, first_memory);
        // Held (as by the window): not given out a second time.
        QVERIFY(pool.take().empty());
    }
    QCOMPARE(pool.take().data, first_memory);
    // A frame of another size takes the place of one of the old size.
    Frame larger(8, 8, CV_8UC3);
    pool.keep(larger);
    QCOMPARE(pool.size(), std::size_t(2));
    larger.release();
    QCOMPARE(pool.take().size(), cv::Size(8, 8));
}

void TestStreamThread::frames_the_window_holds_are_never_written()
{
    // Each frame carries its number in its pixels. The worker reads on into
    // memory it used before; frames the window still holds must keep theirs.
    RtspServerProcess stamped({"--stamp", "--mount", "/live=640x360"});
    QVERIFY2(stamped.started(), qPrintable(stamped.error()));
    StreamThread worker(stamped.url(QStringLiteral("/live")), {640, 360});
    std::vector<std::pair<Frame, int>> held;
    int delivered = 0;
    connect(&worker, &StreamThread::frame_received, this, [&](const Frame& frame) {
        ++delivered;
        if (held.size() < 3)
            held.emplace_back(frame, stamp_of(frame));
    });
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(delivered >= 40, 30000);
    worker.stop_streaming();
    QCOMPARE(held.size(), std::size_t(3));
    for (const auto& [frame, stamp] : held) {
        QVERIFY(stamp >= 0);
        QCOMPARE(stamp_of(frame), stamp);
    }
    QVERIFY(held[0].second < held[1].second && held[1].second < held[2].second);
}

void TestStreamThread::network_pictures_are_not_held_back()
{
    RtspServerProcess stamped({"--stamp", "--mount", "/live=640x360"});
    QVERIFY2(stamped.started(), qPrintable(stamped.error()));
    const std::string url = stamped.url(QStringLiteral("/live")).toStdString();
    // The worker's source decodes a network stream itself.
    QVERIFY(StreamSource::open(url, 10000, 5000)->decodes_packets());

    const auto capture = create_capture(url, 10000, 5000, true);
    QVERIFY(capture->isOpened());
    const auto decoder = PacketDecoder::for_capture(*capture);
    QVERIFY(decoder);
    // No picture can come before the first key frame. From its packet on,
    // each packet gives its own picture at once: none is held back for later
    // packets, none is lost.
    cv::Mat packet;
    Frame picture;
    bool keyed = false;
    int pictures = 0;
    int previous = -1;
    for (int packets = 0; pictures < 30 && packets < 300; ++packets) {
        QVERIFY(capture->read(packet));
        keyed = keyed || capture->get(cv::CAP_PROP_LRF_HAS_KEY_FRAME) != 0;
        const bool got = decoder->decode(packet, picture);
        if (!keyed)
            continue;
        QVERIFY2(got, "a packet gave no picture of its own");
        QCOMPARE(picture.cols, 640);
        QCOMPARE(picture.rows, 360);
        const int stamp = stamp_of(picture);
        QVERIFY(stamp >= 0);
        if (previous >= 0)
            QCOMPARE(stamp, previous + 1);
        previous = stamp;
        ++pictures;
    }
    QCOMPARE(pictures, 30);
}

void TestStreamThread::hand_off_holds_one_frame_while_the_window_is_blocked()
{
    StreamThread worker(_server->url(QStringLiteral("/sd")), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames >= 3, 20000);
    QCoreApplication::processEvents();
    const int shown_before = rec.frames;
    const int read_before = worker.frames_read();
    // The window's thread is busy elsewhere (handles no event) until the
    // worker has read three more frames, however long that takes.
    QElapsedTimer blocked;
    blocked.start();
    while (worker.frames_read() - read_before < 3 && blocked.elapsed() < 30000)
        QThread::msleep(10);
    const int read_while_blocked = worker.frames_read() - read_before;
    QCoreApplication::processEvents();
    // However many frames came meanwhile, one waited: the newest.
    QVERIFY2(read_while_blocked >= 3, qPrintable(QString::number(read_while_blocked)));
    QCOMPARE(rec.frames - shown_before, 1);
    QVERIFY(worker.skipped_frames() >= read_while_blocked - 1);
    worker.stop_streaming();
}

void TestStreamThread::lost_stream_is_reported_and_reconnects()
{
    auto server = std::make_unique<RtspServerProcess>(QStringList{"--mount", "/sd=640x360"});
    QVERIFY2(server->started(), qPrintable(server->error()));
    const int port = server->port();
    StreamThread worker(server->url(QStringLiteral("/sd")), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains("Streaming"), 20000);
    rec.events.clear();

    server.reset(); // the camera goes away
    QElapsedTimer lost;
    lost.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains(StreamThread::NO_PICTURE_STATUS), 20000);
    qInfo("no-picture status after %lld ms", lost.elapsed());
    QCOMPARE(rec.events.mid(0, 2), (QStringList{"lost", StreamThread::NO_PICTURE_STATUS}));
    QVERIFY(worker.isRunning());

    // It comes back on the same port: pictures again, with "Streaming" and
    // without a first-frame signal or an error box.
    server = std::make_unique<RtspServerProcess>(
        QStringList{"--port", QString::number(port), "--mount", "/sd=640x360"});
    QVERIFY2(server->started(), qPrintable(server->error()));
    const int frames_before = rec.frames;
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > frames_before, 40000);
    qInfo("pictures again %lld ms after the server returned", back.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains("Streaming"), 5000);
    QVERIFY(!rec.events.contains("first"));
    QCOMPARE(rec.errors, QStringList());
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
}

void TestStreamThread::stop_during_reconnect_wait_ends_at_once()
{
    auto server = std::make_unique<RtspServerProcess>(QStringList{"--mount", "/sd=640x360"});
    QVERIFY2(server->started(), qPrintable(server->error()));
    StreamThread worker(server->url(QStringLiteral("/sd")), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains("Streaming"), 20000);
    server.reset();
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains(StreamThread::NO_PICTURE_STATUS), 20000);
    // Attempts fail at once on a closed port: the run now waits between them.
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
    QCOMPARE(rec.events.last(), QStringLiteral("Stopped"));
    QCOMPARE(rec.errors, QStringList());
}

void TestStreamThread::control_statuses_and_runs()
{
    StreamThread worker(_server->url(QStringLiteral("/sd")), {640, 360});
    Recorder rec(worker);

    worker.stop_streaming(); // never started: "Stopped" without waiting
    QCOMPARE(rec.events, QStringList{"Stopped"});
    rec.events.clear();

    worker.start_streaming();
    QCOMPARE(rec.events, QStringList{"Starting"});
    worker.start_streaming();
    QCOMPARE(rec.events, (QStringList{"Starting", "Resuming"}));
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains("Streaming"), 15000);
    QCOMPARE(rec.events, (QStringList{"Starting", "Resuming", "frame", "first", "Streaming"}));

    rec.events.clear();
    worker.pause_streaming(true);
    QCOMPARE(rec.events, QStringList{"Paused"});
    QTest::qWait(200); // let frames already queued arrive
    const int paused_at = rec.frames;
    QTest::qWait(400);
    QCOMPARE(rec.frames, paused_at);
    QVERIFY(worker.isRunning());
    worker.pause_streaming(false);
    QCOMPARE(rec.events.last(), QStringLiteral("Playing"));
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > paused_at, 5000);

    worker.stop_streaming();
    QVERIFY(worker.isFinished());
    QCOMPARE(rec.events.last(), QStringLiteral("Stopped"));

    // A new run announces its first frame again.
    rec.events.clear();
    rec.frames = 0;
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.events.contains("Streaming"), 15000);
    QCOMPARE(rec.events, (QStringList{"Starting", "frame", "first", "Streaming"}));
    worker.stop_streaming();
    QVERIFY(rec.errors.isEmpty());
}

void TestStreamThread::closed_port_fails_to_open()
{
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(closed_port()));
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 15000);
    QTRY_COMPARE(rec.errors, QStringList{"Failed to open camera"});
    QCOMPARE(rec.frames, 0);
}

void TestStreamThread::stop_while_opening_ends_at_once()
{
    QTcpServer silent; // accepts at the kernel and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(silent.serverPort()));
    worker.set_timeout_ms(5000);
    Recorder rec(worker);
    worker.start_streaming();
    QTest::qWait(300);
    QVERIFY(worker.isRunning());
    worker.stop_streaming();
    // Ended inside the stop's own wait, not after it.
    QVERIFY(worker.isFinished());
    QTest::qWait(300);
    QCOMPARE(rec.events, (QStringList{"Starting", "Stopped"}));
    QCOMPARE(rec.frames, 0);

    // The abandoned opener still waits for the listener; it ends once that goes.
    // The abandoned opener lives no longer than its open time-out.
    QVERIFY(StreamThread::openers_running() >= 1);
    QTRY_COMPARE_WITH_TIMEOUT(StreamThread::openers_running(), 0, 60000);
    QCOMPARE(rec.frames, 0);
    QCOMPARE(rec.events, (QStringList{"Starting", "Stopped"}));
}

void TestStreamThread::opening_deadline()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(silent.serverPort()));
    worker.set_timeout_ms(1000);
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 5000);
    QTRY_COMPARE(rec.errors, QStringList{"Timeout opening camera"});
    QCOMPARE(rec.frames, 0);
}

void TestStreamThread::stop_while_streaming_releases_capture()
{
    TcpRelay relay(quint16(_server->port()));
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/sd").arg(relay.port()), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 15000);
    QVERIFY(relay.open_clients() >= 1);
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
    QTRY_COMPARE_WITH_TIMEOUT(relay.open_clients(), 0, 5000);
}

void TestStreamThread::worker_outliving_its_stop_is_not_destroyed_while_running()
{
    TcpRelay relay(quint16(_server->port()));
    auto* worker =
        new StreamThread(QStringLiteral("rtsp://127.0.0.1:%1/sd").arg(relay.port()), {640, 360});
    worker->set_read_timeout_ms(60000); // the frozen read outlasts the stop on a busy machine too
    QPointer<StreamThread> watch(worker);
    Recorder rec(*worker);
    worker->start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 15000);

    relay.set_frozen(true); // the next read blocks like a stalled camera
    QVERIFY(wait_until_still([worker] { return worker->frames_read(); }));
    worker->stop_streaming();
    QCOMPARE(rec.events.last(), QStringLiteral("Stopped"));
    QVERIFY(worker->isRunning());

    StreamThread::dispose(worker);
    QTest::qWait(100);
    QVERIFY(watch); // still alive while its thread runs
    QVERIFY(watch->isRunning());

    relay.set_frozen(false);
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 40000);
    QVERIFY(StreamThread::wait_for_disposed(0));
}

void TestStreamThread::no_password_is_printed_or_reported_data()
{
    QTest::addColumn<QString>("url_pattern");
    QTest::newRow("closed port") << "rtsp://admin:S3cretPw@127.0.0.1:%1/live";
    QTest::newRow("path that tries other back ends") << "rtsp://admin:S3cretPw@127.0.0.1:%1/stream";
    QTest::newRow("mistyped scheme") << "rtps://admin:S3cretPw@127.0.0.1:%1/live";
    QTest::newRow("odd characters in password") << "rtsp://admin:S3cretPw/x@127.0.0.1:%1/a";
}

void TestStreamThread::no_password_is_printed_or_reported()
{
    QFETCH(QString, url_pattern);
    OutputCapture capture;
    QStringList errors;
    {
        StreamThread worker(url_pattern.arg(closed_port()));
        Recorder rec(worker);
        worker.start_streaming();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 20000);
        QTest::qWait(50);
        errors = rec.errors;
    }
    const QByteArray printed = capture.finish();
    QVERIFY(!errors.isEmpty());
    QVERIFY2(!printed.contains("S3cretPw"), printed.constData());
    for (const QString& error : errors)
        QVERIFY2(!error.contains(QStringLiteral("S3cretPw")), qPrintable(error));
}

void TestStreamThread::strip_credentials_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("url in text") << "cannot open rtsp://u:pw@h:554/x now"
                                 << "rtsp://u:pw@h:554/x"
                                 << "cannot open rtsp://h:554/x now";
    QTest::newRow("password with slash and at") << "bad file: rtsp://u:p@s/s@h:554/x"
                                                << "rtsp://u:p@s/s@h:554/x"
                                                << "bad file: rtsp://h:554/x";
    QTest::newRow("some other url") << "see http://a:b@host/"
                                    << ""
                                    << "see http://host/";
    QTest::newRow("password alone") << "auth pw=hunter22 failed"
                                    << "rtsp://u:hunter22@h:1/"
                                    << "auth pw=*** failed";
    QTest::newRow("password *") << "pw=* and rtsp://admin:*@10.0.0.2:554/live"
                                << "rtsp://admin:*@10.0.0.2:554/live"
                                << "pw=*** and rtsp://10.0.0.2:554/live";
    QTest::newRow("password **") << "pw=** twice **"
                                 << "rtsp://a:**@h:1/"
                                 << "pw=*** twice ***";
    QTest::newRow("password ***") << "pw=***"
                                  << "rtsp://a:***@h:1/"
                                  << "pw=***";
    QTest::newRow("nothing to hide") << "Connection refused"
                                     << "rtsp://h:554/"
                                     << "Connection refused";
}

void TestStreamThread::strip_credentials()
{
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(::strip_credentials(text.toStdString(), url.toStdString())),
             expected);
}

QTEST_GUILESS_MAIN(TestStreamThread)
#include "test_streamthread.moc"
