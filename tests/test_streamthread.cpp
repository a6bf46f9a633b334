#include "core/cameraconfig.h"
#include "stream/credentials.h"
#include "stream/ffmpeglogging.h"
#include "stream/framepool.h"
#include "stream/streamfacts.h"
#include "stream/streamsource.h"
#include "stream/streamthread.h"
#include "support/fixtures.h"
#include "support/netns.h"
#include "support/outputcapture.h"
#include "support/rtspserverprocess.h"
#include "support/tcprelay.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <QProcess>
#include <QTemporaryDir>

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
        connect(&worker, &StreamThread::retry_status, this,
                [this](const QString& text) { retries << text; });
    }

    QStringList events;
    QStringList errors;
    QStringList retries;
    int frames = 0;
    QSize last_size;
};

} // namespace

// The number that the test server's --stamp wrote into a frame's top ninth
// (16 blocks, bit i in block i, the last one for even parity); -1 if none.
int stamp_of(const Frame& kept)
{
    const cv::Mat frame = kept.to_bgr();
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
    void shrink_within_data();
    void shrink_within();
    void udp_only_camera_opens();
    void many_failing_opens_at_once();
    void hung_cameras_do_not_hold_back_healthy_ones();
    void open_failures_tell_their_cause_data();
    void open_failures_tell_their_cause();
    void unknown_host_is_told();
    void password_with_separators_plays_data();
    void password_with_separators_plays();
    void describe_stream_data();
    void describe_stream();
    void stream_rates_over_the_last_seconds();
    void codecs_and_transports_play_data();
    void codecs_and_transports_play();
    void local_file_plays_at_its_own_pace();
    void every_play_ends_with_a_teardown();
    void session_kept_alive_past_the_server_time_out();
    void camera_offline_at_start_plays_when_it_returns();
    void hand_off_presents_every_frame_while_the_window_keeps_up();
    void hand_off_holds_one_frame_while_the_window_is_blocked();
    void frame_pool_gives_back_only_frames_no_one_holds();
    void frames_the_window_holds_are_never_written();
    void network_pictures_are_not_held_back();
    void lost_stream_is_reported_and_reconnects();
    void unseen_camera_decodes_nothing_and_keeps_its_session();
    void stop_during_reconnect_wait_ends_at_once();
    void control_statuses_and_runs();
    void failed_open_is_reported_once_and_retried();
    void stop_while_opening_ends_at_once();
    void opening_deadline();
    void stop_while_streaming_releases_capture();
    void stop_interrupts_a_stalled_read();
    void disposed_worker_is_deleted_when_finished();
    void no_password_is_printed_or_reported_data();
    void no_password_is_printed_or_reported();
    void strip_credentials_data();
    void strip_credentials();

private:
    std::unique_ptr<RtspServerProcess> _server;
};

void TestStreamThread::initTestCase()
{
    quiet_ffmpeg_logging();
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

    // The target bounds the picture from above; its shape stays the
    // stream's, and a smaller picture is handed on as it is (the view
    // scales it for display).
    QTest::newRow("720p within 640x480") << "/hd" << QSize(640, 480) << true << QSize(640, 360);
    QTest::newRow("360p within 1280x720") << "/sd" << QSize(1280, 720) << false << QSize(640, 360);
    QTest::newRow("4:3 within 1280x720") << "/vga" << QSize(1280, 720) << false << QSize(640, 480);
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

void TestStreamThread::shrink_within_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("same shape, smaller") << QSize(1280, 720) << QSize(640, 360) << QSize(640, 360);
    QTest::newRow("smaller: never enlarged")
        << QSize(640, 360) << QSize(1280, 720) << QSize(640, 360);
    QTest::newRow("4:3 fits 16:9") << QSize(640, 480) << QSize(1280, 720) << QSize(640, 480);
    QTest::newRow("wider only") << QSize(1920, 400) << QSize(1280, 720) << QSize(1280, 267);
    QTest::newRow("16:9 in 4:3") << QSize(1280, 720) << QSize(640, 480) << QSize(640, 360);
    QTest::newRow("rounding held in bound")
        << QSize(1366, 768) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("tall picture") << QSize(720, 1280) << QSize(1280, 720) << QSize(405, 720);
    QTest::newRow("thin line keeps a pixel") << QSize(4000, 1) << QSize(640, 480) << QSize(640, 1);
    QTest::newRow("zero bound: as read") << QSize(640, 480) << QSize(0, 720) << QSize(640, 480);
    QTest::newRow("unknown source") << QSize(0, 0) << QSize(1280, 720) << QSize(0, 0);
}

void TestStreamThread::shrink_within()
{
    QFETCH(QSize, source);
    QFETCH(QSize, bound);
    QFETCH(QSize, expected);
    const FrameSize got =
        ::shrink_within({source.width(), source.height()}, {bound.width(), bound.height()});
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
    // every one reports its failure once, keeps trying, and stops at once.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<StreamThread>> workers;
        std::vector<std::unique_ptr<Recorder>> recorders;
        for (int i = 0; i < 16; ++i) {
            const quint16 port = i < 12 ? closed_port() : silent.serverPort();
            workers.push_back(std::make_unique<StreamThread>(
                QStringLiteral("rtsp://127.0.0.1:%1/live%2").arg(port).arg(i)));
            workers.back()->set_timeout_ms(1500);
            recorders.push_back(std::make_unique<Recorder>(*workers.back()));
        }
        for (auto& worker : workers)
            worker->start_streaming();
        for (std::size_t i = 0; i < workers.size(); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(!recorders[i]->retries.isEmpty(), 20000);
            QCOMPARE(recorders[i]->errors.size(), 1);
            QCOMPARE(recorders[i]->frames, 0);
            QVERIFY(workers[i]->isRunning());
        }
        QElapsedTimer stopping;
        stopping.start();
        for (auto& worker : workers)
            worker->request_stop();
        for (auto& worker : workers)
            QVERIFY(worker->wait(2000));
        qInfo("16 failing cameras stopped in %lld ms", stopping.elapsed());
    }
}

void TestStreamThread::hung_cameras_do_not_hold_back_healthy_ones()
{
    // Two cameras accept the connection and never answer; three answer. All
    // start together, with the usual opening deadline: the healthy ones play
    // long before the hung ones give up.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    std::vector<std::unique_ptr<StreamThread>> workers;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int i = 0; i < 5; ++i) {
        const QString url =
            i < 2 ? QStringLiteral("rtsp://127.0.0.1:%1/live").arg(silent.serverPort())
                  : _server->url(QStringLiteral("/sd"));
        workers.push_back(std::make_unique<StreamThread>(url, StreamThread::Size{640, 360}));
        recorders.push_back(std::make_unique<Recorder>(*workers.back()));
    }
    QElapsedTimer started;
    started.start();
    for (auto& worker : workers)
        worker->start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(recorders[2]->frames > 0 && recorders[3]->frames > 0 &&
                                 recorders[4]->frames > 0,
                             CAMERA_OPENING_TIMEOUT_SECONDS * 1000);
    qInfo("three healthy cameras played %lld ms after the start", started.elapsed());
    // The hung ones are still within their deadline, and nothing failed.
    for (const auto& rec : recorders)
        QCOMPARE(rec->errors, QStringList());
    QVERIFY(workers[0]->isRunning() && workers[1]->isRunning());

    // Stopping a hung open takes no longer than stopping a playing camera.
    QElapsedTimer stopping;
    stopping.start();
    workers[0]->stop_streaming();
    QVERIFY(workers[0]->isFinished());
    QVERIFY2(stopping.elapsed() < 200, qPrintable(QString::number(stopping.elapsed())));
    for (auto& worker : workers)
        worker->stop_streaming();
}

void TestStreamThread::open_failures_tell_their_cause_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("text");
    QTest::newRow("closed port") << QStringLiteral("rtsp://127.0.0.1:%1/live").arg(closed_port())
                                 << "Connection refused";
    QTest::newRow("wrong password") << "{auth}rtsp://viewer:wrong@127.0.0.1:{port}/sd"
                                    << "Wrong user or password";
    QTest::newRow("no user or password") << "{auth}rtsp://127.0.0.1:{port}/sd"
                                         << "Wrong user or password";
    QTest::newRow("wrong path") << "rtsp://127.0.0.1:{port}/nosuchpath"
                                << "No such stream path";
    QTest::newRow("silent listener") << "{silent}"
                                     << "Timeout opening camera";
}

void TestStreamThread::open_failures_tell_their_cause()
{
    QFETCH(QString, url);
    QFETCH(QString, text);
    RtspServerProcess signed_in({"--auth", "viewer:right", "--mount", "/sd=640x360"});
    QVERIFY2(signed_in.started(), qPrintable(signed_in.error()));
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    if (url.startsWith(QLatin1String("{auth}")))
        url = url.mid(6).replace(QLatin1String("{port}"), QString::number(signed_in.port()));
    url.replace(QLatin1String("{port}"), QString::number(_server->port()));
    url.replace(QLatin1String("{silent}"),
                QStringLiteral("rtsp://127.0.0.1:%1/live").arg(silent.serverPort()));

    StreamThread worker(url, {640, 360});
    worker.set_timeout_ms(1500);
    Recorder rec(worker);
    QStringList gave_up;
    connect(&worker, &StreamThread::gave_up, &rec,
            [&gave_up](const QString& why) { gave_up << why; });
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(!rec.retries.isEmpty(), 20000);
    QCOMPARE(rec.errors, QStringList{text});
    QCOMPARE(rec.retries.first(), text + QStringLiteral(" - retrying in 1 s"));
    if (text != QLatin1String("Wrong user or password") &&
        text != QLatin1String("No such stream path")) {
        worker.stop_streaming();
        QVERIFY(worker.isFinished());
        QVERIFY(gave_up.isEmpty());
        return;
    }
    // Cameras lock an account after a few failed sign-ins: after two
    // refusals in a row the worker asks no more, until it is started again.
    for (int start = 1; start <= 2; ++start) {
        if (start > 1)
            worker.start_streaming();
        QTRY_COMPARE_WITH_TIMEOUT(gave_up.size(), start, 20000);
        QTRY_VERIFY(worker.isFinished()); // ended by itself, not stopped
        QCOMPARE(gave_up.last(), text + QStringLiteral(" - Edit to fix"));
        // One error for the start, one retry between its two attempts.
        QCOMPARE(rec.errors.size(), start);
        QCOMPARE(rec.retries.filter(QStringLiteral("retrying")).size(), start);
    }
}

void TestStreamThread::unknown_host_is_told()
{
    // A name lookup happens only inside a namespace of the test's own, which
    // has nothing but its loopback: no query can leave the machine.
    TestNamespaces spaces;
    const std::string net = spaces.add("vm-dns");
    if (!spaces.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(spaces.error()))));
    NetnsScope inside(net);
    QVERIFY(inside.entered());
    std::atomic<bool> running{true};
    const auto opened =
        StreamSource::open("rtsp://no-such-camera.invalid:554/live", running, 5000, 5000);
    QVERIFY(!opened.stream);
    QCOMPARE(QString::fromStdString(open_failure_text(opened.failure)),
             QStringLiteral("Unknown host"));
}

void TestStreamThread::password_with_separators_plays_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("digest");
    QTest::newRow("every separator, basic") << "cam@home"
                                            << "pa/ss#1?@:%20" << false;
    QTest::newRow("every separator, digest") << "viewer"
                                             << "a:b/c#d?e@f%g" << true;
}

void TestStreamThread::password_with_separators_plays()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, digest);
    QStringList arguments{"--auth", user + QLatin1Char(':') + password, "--mount", "/sd=640x360"};
    if (digest)
        arguments << "--digest";
    RtspServerProcess server(arguments);
    QVERIFY2(server.started(), qPrintable(server.error()));
    CameraConfig record = {
        {"protocol", "rtsp"}, {"user", user.toStdString()}, {"password", password.toStdString()},
        {"ip", "127.0.0.1"},  {"port", server.port()},      {"stream_path", "sd"}};
    OutputCapture printed;
    StreamThread worker(QString::fromStdString(build_stream_url(record)), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0 || !rec.errors.isEmpty(), 20000);
    QCOMPARE(rec.errors, QStringList());
    worker.stop_streaming();
    QVERIFY(!printed.finish().contains(password.toUtf8()));
}

void TestStreamThread::describe_stream_data()
{
    QTest::addColumn<bool>("playing");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("kbits");
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("line");
    QTest::newRow("network stream") << true << "h264" << 1280 << 1830.4 << "TCP"
                                    << "H264 1280x720, 25.0 fps, 1830 kbit/s, TCP, 3 dropped";
    QTest::newRow("local device: no codec, rate or transport") << true << "" << 1280 << 0.0 << ""
                                                               << "1280x720, 25.0 fps, 3 dropped";
    QTest::newRow("stopped") << false << "h264" << 1280 << 1830.4 << "TCP"
                             << "Not playing";
}

void TestStreamThread::describe_stream()
{
    QFETCH(bool, playing);
    QFETCH(QString, codec);
    QFETCH(int, width);
    QFETCH(double, kbits);
    QFETCH(QString, transport);
    QFETCH(QString, line);
    StreamFacts facts;
    facts.playing = playing;
    facts.codec = codec.toStdString();
    facts.width = width;
    facts.height = 720;
    facts.frames_per_second = 25;
    facts.kilobits_per_second = kbits;
    facts.transport = transport.toStdString();
    facts.dropped = 3;
    QCOMPARE(QString::fromStdString(::describe_stream(facts)), line);
}

void TestStreamThread::stream_rates_over_the_last_seconds()
{
    using namespace std::chrono;
    StreamRates rates;
    const auto t0 = StreamRates::Clock::time_point(seconds(100));
    QCOMPARE(rates.frames_per_second(t0), 0.0);
    // 25 pictures a second of 5000 bytes each, for 10 s.
    for (int i = 0; i <= 250; ++i)
        rates.add(t0 + milliseconds(40 * i), 5000);
    const auto end = t0 + seconds(10);
    QCOMPARE(qRound(rates.frames_per_second(end) * 10), 250);
    QCOMPARE(qRound(rates.bits_per_second(end) / 1000), 1000);
    // The stream stops: the rates fall to nothing once the window has passed.
    QVERIFY(rates.frames_per_second(end + milliseconds(1500)) > 0);
    QCOMPARE(rates.frames_per_second(end + seconds(4)), 0.0);
    QCOMPARE(rates.bits_per_second(end + seconds(4)), 0.0);

    // A network that holds the pictures back and delivers them in bursts:
    // half a second of nothing, then 25 at once. Counted by the stream's
    // own clock, a steady 25 a second at every reading.
    StreamRates bursty;
    auto arrival = t0;
    for (int i = 0; i < 500; ++i) {
        if (i % 25 == 0)
            arrival += milliseconds(960);
        bursty.add(arrival + milliseconds(i % 25), 5000, 40000LL * i);
        if (i % 25 == 24)
            QCOMPARE(qRound(bursty.frames_per_second(arrival + milliseconds(30)) * 10), 250);
    }
}

void TestStreamThread::codecs_and_transports_play_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("transport");
    QTest::newRow("H.264 over TCP") << QStringList{"--mount", "/v=640x360"} << "h264"
                                    << "TCP";
    QTest::newRow("UDP only") << QStringList{"--udp-only", "--mount", "/v=640x360"} << "h264"
                              << "UDP";
    QTest::newRow("MJPEG") << QStringList{"--mount", "/v=640x360:mjpeg"} << "mjpeg"
                           << "TCP";
    QTest::newRow("H.265") << QStringList{"--mount", "/v=640x360:h265"} << "hevc"
                           << "TCP";
}

void TestStreamThread::codecs_and_transports_play()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, codec);
    QFETCH(QString, transport);
    RtspServerProcess server(arguments);
    QVERIFY2(server.started(), qPrintable(server.error()));
    std::atomic<bool> running{true};
    auto opened =
        StreamSource::open(server.url(QStringLiteral("/v")).toStdString(), running, 10000, 5000);
    QVERIFY2(opened.stream, open_failure_text(opened.failure, opened.codec).c_str());
    QCOMPARE(QString::fromStdString(opened.stream->codec_name()), codec);
    QCOMPARE(QString::fromStdString(opened.stream->transport()), transport);
    Frame picture;
    int pictures = 0;
    for (int reads = 0; pictures < 5 && reads < 500; ++reads)
        if (opened.stream->read(picture))
            ++pictures;
    QCOMPARE(pictures, 5);
    QCOMPARE(picture.cols, 640);
    QCOMPARE(picture.rows, 360);
}

void TestStreamThread::local_file_plays_at_its_own_pace()
{
    // A file is read by the same road as a camera, at the pace of its clock:
    // two seconds at 25 pictures a second.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("clip.mkv"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                  "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "libx264", "-g", "25", path});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);

    StreamThread worker(QStringLiteral("file:") + path, {1280, 720});
    Recorder rec(worker);
    QElapsedTimer started;
    started.start();
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames >= 26, 15000);
    // Twenty-five pictures after the first are a second of the file's clock.
    QVERIFY2(started.elapsed() >= 900, qPrintable(QString::number(started.elapsed())));
    const StreamFacts facts = worker.facts();
    QCOMPARE(facts.codec, std::string("h264"));
    QCOMPARE(facts.width, 320);
    QCOMPARE(facts.height, 240);
    QCOMPARE(rec.errors, QStringList());
    worker.stop_streaming();
}

void TestStreamThread::every_play_ends_with_a_teardown()
{
    RtspServerProcess server({"--mount", "/sd=640x360"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    std::vector<std::unique_ptr<StreamThread>> workers;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int i = 0; i < 4; ++i) {
        workers.push_back(std::make_unique<StreamThread>(server.url(QStringLiteral("/sd")),
                                                         StreamThread::Size{640, 360}));
        recorders.push_back(std::make_unique<Recorder>(*workers.back()));
    }
    for (int round = 1; round <= 2; ++round) {
        // Frames of the round before, still queued, count for nothing.
        QCoreApplication::processEvents();
        for (auto& rec : recorders)
            rec->events.clear();
        for (auto& worker : workers)
            worker->start_streaming();
        for (auto& rec : recorders)
            QTRY_VERIFY_WITH_TIMEOUT(rec->events.contains("Streaming"), 20000);
        for (auto& worker : workers)
            worker->request_stop();
        for (auto& worker : workers)
            worker->stop_streaming();
        QTRY_COMPARE(server.count("TEARDOWN"), 4 * round);
        QCOMPARE(server.count("PLAY"), 4 * round);
    }
    // Each client names the program and its version.
    QCOMPARE(server.user_agents().size(), 8);
    QCOMPARE(server.user_agents().first(), QString::fromLatin1(StreamSource::USER_AGENT));
    QVERIFY(server.user_agents().first().startsWith(QLatin1String("Velmora/")));
}

void TestStreamThread::session_kept_alive_past_the_server_time_out()
{
    // The server drops a session it has not heard of for 10 s; a camera that
    // plays for a minute keeps it, with one PLAY and no reconnection.
    RtspServerProcess server({"--session-timeout", "10", "--mount", "/sd=320x180"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    StreamThread worker(server.url(QStringLiteral("/sd")), {320, 180});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 20000);
    QElapsedTimer playing;
    playing.start();
    int frames = rec.frames;
    while (playing.elapsed() < 60000) {
        // Pictures keep coming through every ten seconds of it.
        QTRY_VERIFY_WITH_TIMEOUT(rec.frames > frames, 5000);
        frames = rec.frames;
        QTest::qWait(1000);
    }
    QVERIFY(!rec.events.contains("lost"));
    QCOMPARE(server.count("PLAY"), 1);
    worker.stop_streaming();
}

void TestStreamThread::camera_offline_at_start_plays_when_it_returns()
{
    const quint16 port = closed_port();
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/sd").arg(port), {640, 360});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(!rec.errors.isEmpty(), 20000);
    QCOMPARE(rec.errors, QStringList{"Connection refused"});
    // The camera comes up 3 s after the start.
    QTest::qWait(3000 - 100);
    RtspServerProcess server({"--port", QString::number(port), "--mount", "/sd=640x360"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    QCoreApplication::processEvents(); // what the run said before it listened
    const int failures_before = int(rec.retries.filter(QStringLiteral(" - retrying in ")).size());
    QElapsedTimer back;
    back.start();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 40000);
    qInfo("playing %lld ms after the camera came up", back.elapsed());
    // The first attempt after its return plays (with 1, 2, 4 s between
    // attempts that is within 5 s of it).
    QCOMPARE(int(rec.retries.filter(QStringLiteral(" - retrying in ")).size()), failures_before);
    QCOMPARE(rec.errors.size(), 1); // the attempts by itself are told in the view only
    QVERIFY(rec.events.contains("Streaming"));
    worker.stop_streaming();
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
    // one. (How many a window keeps up with depends on how busy the machine
    // is: the benchmark measures that.)
    QCOMPARE(rec.frames + worker.skipped_frames(), worker.frames_read());
    QVERIFY(rec.frames > 0);
}

void TestStreamThread::frame_pool_gives_back_only_frames_no_one_holds()
{
    FramePool pool(2);
    QVERIFY(pool.take().empty()); // nothing kept yet
    cv::Mat first(4, 4, CV_8UC3), second(4, 4, CV_8UC3), third(4, 4, CV_8UC3);
    pool.keep(first);
    pool.keep(first); // the same memory once
    pool.keep(second);
    pool.keep(third); // beyond the capacity: not kept
    QCOMPARE(pool.size(), std::size_t(2));
    QVERIFY(pool.take().empty()); // both still held here
    const uchar* first_memory = first.data;
    first.release();
    {
        const cv::Mat taken = pool.take();
        QCOMPARE(taken.data, first_memory);
        // Held (as by the window): not given out a second time.
        QVERIFY(pool.take().empty());
    }
    QCOMPARE(pool.take().data, first_memory);
    // A frame of another size takes the place of one of the old size.
    cv::Mat larger(8, 8, CV_8UC3);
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
    std::atomic<bool> running{true};
    auto opened = StreamSource::open(stamped.url(QStringLiteral("/live")).toStdString(), running,
                                     10000, 5000);
    QVERIFY(opened.stream);
    StreamSource& stream = *opened.stream;
    // No picture can come before the first key frame. From the first picture
    // on, each packet gives its own picture at once: none is held back for
    // later packets, none is lost.
    Frame picture;
    int previous = -1;
    std::int64_t packets_before = -1;
    int pictures = 0;
    for (int reads = 0; pictures < 30 && reads < 300; ++reads) {
        if (!stream.read(picture))
            continue;
        if (packets_before < 0)
            packets_before = stream.counters().packets - 1;
        ++pictures;
        QCOMPARE(stream.counters().packets, packets_before + pictures);
        QCOMPARE(picture.cols, 640);
        QCOMPARE(picture.rows, 360);
        const int stamp = stamp_of(picture);
        QVERIFY(stamp >= 0);
        if (previous >= 0)
            QCOMPARE(stamp, previous + 1);
        previous = stamp;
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

void TestStreamThread::failed_open_is_reported_once_and_retried()
{
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(closed_port()));
    Recorder rec(worker);
    worker.start_streaming();
    // The user's start reports its failure; the attempts after it only say
    // when the next comes, 1, 2, 4 ... s apart.
    QTRY_VERIFY_WITH_TIMEOUT(rec.retries.size() >= 5, 20000);
    QCOMPARE(rec.errors, QStringList{"Connection refused"});
    QCOMPARE(rec.retries.mid(0, 5),
             (QStringList{"Connection refused - retrying in 1 s", "Connecting...",
                          "Connection refused - retrying in 2 s", "Connecting...",
                          "Connection refused - retrying in 4 s"}));
    QCOMPARE(rec.frames, 0);
    QVERIFY(worker.isRunning());
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
}

void TestStreamThread::stop_while_opening_ends_at_once()
{
    QTcpServer silent; // accepts at the kernel and never answers
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(silent.serverPort()));
    Recorder rec(worker);
    worker.start_streaming();
    QVERIFY(silent.waitForNewConnection(5000)); // the open is under way
    QVERIFY(worker.isRunning());
    QElapsedTimer stopping;
    stopping.start();
    worker.stop_streaming();
    // Ended inside the stop's own wait, within moments.
    QVERIFY(worker.isFinished());
    QVERIFY2(stopping.elapsed() < 200, qPrintable(QString::number(stopping.elapsed())));
    QTest::qWait(300);
    QCOMPARE(rec.events, (QStringList{"Starting", "Stopped"}));
    QCOMPARE(rec.frames, 0);
}

void TestStreamThread::opening_deadline()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(silent.serverPort()));
    // Longer than a read may wait: the camera has until its opening deadline.
    worker.set_timeout_ms(StreamThread::READ_TIMEOUT_MS + 1000);
    Recorder rec(worker);
    QElapsedTimer started;
    started.start();
    worker.start_streaming();
    QTRY_COMPARE_WITH_TIMEOUT(rec.errors, QStringList{"Timeout opening camera"}, 20000);
    QVERIFY(started.elapsed() >= StreamThread::READ_TIMEOUT_MS + 1000);
    QCOMPARE(rec.frames, 0);
    worker.stop_streaming();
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

void TestStreamThread::stop_interrupts_a_stalled_read()
{
    TcpRelay relay(quint16(_server->port()));
    StreamThread worker(QStringLiteral("rtsp://127.0.0.1:%1/sd").arg(relay.port()), {640, 360});
    worker.set_read_timeout_ms(60000); // the frozen read would block for a minute
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 15000);

    relay.set_frozen(true); // the next read blocks like a stalled camera
    QVERIFY(wait_until_still([&worker] { return worker.frames_read(); }));
    QElapsedTimer stopping;
    stopping.start();
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
    QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(rec.events.last(), QStringLiteral("Stopped"));
    relay.set_frozen(false);
    QTRY_COMPARE_WITH_TIMEOUT(relay.open_clients(), 0, 5000);
}

void TestStreamThread::disposed_worker_is_deleted_when_finished()
{
    // A worker whose thread still runs is kept until it ends (the goodbye to
    // the server may take its own short while after a stop).
    auto* worker = new StreamThread(_server->url(QStringLiteral("/sd")), {640, 360});
    QPointer<StreamThread> watch(worker);
    Recorder rec(*worker);
    worker->start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 15000);
    StreamThread::dispose(worker);
    QVERIFY(watch);
    QVERIFY(watch->isRunning());
    watch->request_stop();
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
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
        QTRY_VERIFY_WITH_TIMEOUT(!rec.retries.isEmpty(), 20000);
        worker.stop_streaming();
        QTest::qWait(50);
        errors = rec.errors + rec.retries;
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

void TestStreamThread::unseen_camera_decodes_nothing_and_keeps_its_session()
{
    // A key picture each second, none at PLAY.
    RtspServerProcess server({"--stamp", "--mount", "/sd=320x180@25"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    StreamThread worker(server.url(QStringLiteral("/sd")), {320, 180});
    Recorder rec(worker);
    QList<int> stamps;
    connect(&worker, &StreamThread::frame_received, &rec,
            [&](const Frame& frame) { stamps << stamp_of(frame); });
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames >= 3, 15000);

    // Not seen: packets keep coming in, no picture is decoded or handed on,
    // and for longer than a stream without pictures counts as lost (125
    // pictures at 25 a second) the session stays the one it was.
    worker.set_decoding(false);
    QCoreApplication::processEvents();
    const int frames = worker.frames_read();
    const std::int64_t packets = worker.packets_read();
    const std::int64_t lost_after = packets + 25 * StreamThread::NO_PICTURE_MS / 1000 + 25;
    QTRY_VERIFY_WITH_TIMEOUT(worker.packets_read() > lost_after, 20000);
    QVERIFY(worker.frames_read() <= frames + 1); // one may have been under way
    QVERIFY(!rec.events.contains(QStringLiteral("lost")));
    QCOMPARE(server.count("PLAY"), 1);
    QCoreApplication::processEvents();
    const int last_seen = stamps.last();

    // Seen again: pictures within a key-picture interval, from the same
    // session; the first one back is whole (its stamp reads) and current.
    const int before = stamps.size();
    worker.set_decoding(true);
    QTRY_VERIFY_WITH_TIMEOUT(stamps.size() >= before + 3, 5000);
    QVERIFY2(stamps[before] > last_seen + 125, qPrintable(QString::number(stamps[before])));
    QCOMPARE(server.count("PLAY"), 1);
    worker.stop_streaming();
}

QTEST_GUILESS_MAIN(TestStreamThread)
#include "test_streamthread.moc"
