#include "stream/capturelogging.h"
#include "stream/credentials.h"
#include "stream/streamthread.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"
#include "support/rtspserverprocess.h"
#include "support/tcprelay.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTest>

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
    }

    QStringList events;
    QStringList errors;
    int frames = 0;
    QSize last_size;
};

} // namespace

class TestStreamThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void frames_at_target_size_data();
    void frames_at_target_size();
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
    _server = std::make_unique<RtspServerProcess>(
        QStringList{"--mount", "/hd=1280x720", "--mount", "/sd=640x360"});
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

    QTest::newRow("720p to 640x480") << "/hd" << QSize(640, 480) << true;
    QTest::newRow("360p to 1280x720") << "/sd" << QSize(1280, 720) << true;
    QTest::newRow("equal to target") << "/sd" << QSize(640, 360) << false;
}

void TestStreamThread::frames_at_target_size()
{
    QFETCH(QString, mount);
    QFETCH(QSize, target);
    QFETCH(bool, resizes);
    StreamThread worker(_server->url(mount), {target.width(), target.height()});
    Recorder rec(worker);
    worker.start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames >= 3, 15000);
    QCOMPARE(rec.last_size, target);
    QCOMPARE(worker.resizes(), resizes);
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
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
    Recorder rec(worker);
    worker.start_streaming();
    QTest::qWait(300);
    QVERIFY(worker.isRunning());
    QElapsedTimer timer;
    timer.start();
    worker.stop_streaming();
    QVERIFY(worker.isFinished());
    QVERIFY2(timer.elapsed() < 500, qPrintable(QString::number(timer.elapsed())));
    QTest::qWait(300);
    QCOMPARE(rec.events, (QStringList{"Starting", "Stopped"}));
    QCOMPARE(rec.frames, 0);

    // The abandoned opener still waits for the listener; it ends once that goes.
    QVERIFY(StreamThread::openers_running() >= 1);
    silent.close();
    QTRY_COMPARE_WITH_TIMEOUT(StreamThread::openers_running(), 0, 35000);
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
    QPointer<StreamThread> watch(worker);
    Recorder rec(*worker);
    worker->start_streaming();
    QTRY_VERIFY_WITH_TIMEOUT(rec.frames > 0, 15000);

    relay.set_frozen(true); // the next read blocks like a stalled camera
    QTest::qWait(300);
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
