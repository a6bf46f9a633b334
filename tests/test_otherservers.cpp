// Cameras served by RTSP servers that nobody here wrote: VLC's RTSP output
// (run as a user other than root, as VLC requires) and the Perl RTSP server
// from Debian, fed by ffmpeg through ANNOUNCE and RECORD. Both refuse RTP
// over TCP (VLC with 461, the Perl server with 400), so the program must
// take the transport they offer. H.264 and H.265 from each.
#include "stream/frame.h"
#include "stream/streamsource.h"
#include "support/fixtures.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

namespace
{

// How long a stream the servers loop: the test reads across a loop.
constexpr int MEDIA_SECONDS = 3;
// VLC streams its file once from its start (a loop would end the RTP
// session with a BYE at the end of each round): long enough for the test.
constexpr int VLC_MEDIA_SECONDS = 40;
constexpr int PICTURES_READ = 100; // 4 s at 25 pictures a second

// One process of the test's own, ended when it goes.
class Peer
{
public:
    Peer(const QString& program, const QStringList& arguments)
    {
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(program, arguments);
        _process.waitForStarted(10000);
    }
    ~Peer()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(3000)) {
            _process.kill();
            _process.waitForFinished(3000);
        }
    }
    bool running() const { return _process.state() == QProcess::Running; }
    QByteArray output() { return _process.readAll(); }

private:
    QProcess _process;
};

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// A free TCP port of 127.0.0.1 (nothing listens there now).
int free_port()
{
    return closed_port();
}

} // namespace

class TestOtherServers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void plays_data();
    void plays();

private:
    // Starts `server` with a stream from `encoder` and returns its URL, or an
    // empty one with the reason in `why`.
    QString start(const QString& server, const QString& encoder, QString& why);

    QTemporaryDir _dir;
    std::vector<std::unique_ptr<Peer>> _peers;
};

void TestOtherServers::cleanup()
{
    // Publishers first, then their servers.
    while (!_peers.empty())
        _peers.pop_back();
}

void TestOtherServers::initTestCase()
{
    if (tool("ffmpeg").isEmpty())
        QSKIP("ffmpeg is not installed (scripts/install-deps.sh installs it)");
    QVERIFY(_dir.isValid());
    // VLC runs as another user, who must read the media.
    QFile::setPermissions(_dir.path(), QFile::permissions(_dir.path()) | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    const QStringList encoders{"libx264", "libx265"};
    for (const QString& encoder : encoders)
        for (const int seconds : {MEDIA_SECONDS, VLC_MEDIA_SECONDS}) {
            const QString out = _dir.filePath(encoder + QString::number(seconds) + ".ts");
            QProcess ffmpeg;
            ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
            QStringList arguments{
                "-hide_banner",
                "-loglevel",
                "error",
                "-f",
                "lavfi",
                "-i",
                QStringLiteral("testsrc=size=640x360:rate=25:duration=%1").arg(seconds),
                "-c:v",
                encoder,
                "-preset",
                "ultrafast",
                "-g",
                "25",
                "-pix_fmt",
                "yuv420p"};
            if (encoder == "libx265")
                arguments << "-x265-params"
                          << "log-level=error";
            arguments << "-f"
                      << "mpegts"
                      << "-y" << out;
            ffmpeg.start(tool("ffmpeg"), arguments);
            QVERIFY(ffmpeg.waitForFinished(60000));
            QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAll().constData());
            QFile::setPermissions(out,
                                  QFile::permissions(out) | QFile::ReadOther | QFile::ReadGroup);
        }
}

QString TestOtherServers::start(const QString& server, const QString& encoder, QString& why)
{
    const QString media = _dir.filePath(
        encoder + QString::number(server == "vlc" ? VLC_MEDIA_SECONDS : MEDIA_SECONDS) + ".ts");
    const int port = free_port();
    if (server == "vlc") {
        if (tool("cvlc").isEmpty()) {
            why = "VLC is not installed (scripts/install-deps.sh installs vlc-bin)";
            return {};
        }
        QStringList arguments{
            "-q",         "-I",
            "dummy",      "--no-audio",
            media,        QStringLiteral("--sout=#rtp{sdp=rtsp://127.0.0.1:%1/cam}").arg(port),
            "--sout-keep"};
        QString program = tool("cvlc");
        if (::geteuid() == 0) {
            // VLC will not run as root: as nobody, without root's groups.
            arguments.prepend(program);
            arguments =
                QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + arguments;
            program = tool("setpriv");
        }
        _peers.push_back(std::make_unique<Peer>(program, arguments));
    } else {
        if (tool("rtsp-server-perl").isEmpty()) {
            why = "the Perl RTSP server is not installed (scripts/install-deps.sh installs "
                  "rtsp-server-perl)";
            return {};
        }
        const int source_port = free_port();
        // The server's own UDP ports for RTP, apart from other tests'.
        const int rtp_port = 20000 + 2 * int(QRandomGenerator::global()->bounded(10000));
        _peers.push_back(std::make_unique<Peer>(
            tool("rtsp-server-perl"),
            QStringList{"--clientport", QString::number(port), "--serverport",
                        QString::number(source_port), "--client_listen_address", "127.0.0.1",
                        "--source_listen_address", "127.0.0.1", "--rtp_start_port",
                        QString::number(rtp_port)}));
        // ffmpeg publishes the stream to it, again and again, as fast as it
        // plays. It is started once the server listens for it.
        const QString source = QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(source_port);
        QDeadlineTimer limit(20000);
        bool listening = false;
        while (!listening && !limit.hasExpired()) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(source_port));
            listening = probe.waitForConnected(1000);
            if (!listening)
                QTest::qWait(100);
        }
        if (!listening) {
            why =
                "the Perl RTSP server did not start: " + QString::fromUtf8(_peers.back()->output());
            return {};
        }
        _peers.push_back(std::make_unique<Peer>(
            tool("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-re", "-stream_loop",
                                        "-1", "-i", media, "-c", "copy", "-f", "rtsp", source}));
    }
    return QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(port);
}

void TestOtherServers::plays_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("codec");
    QTest::newRow("VLC, H.264") << "vlc"
                                << "libx264"
                                << "h264";
    QTest::newRow("VLC, H.265") << "vlc"
                                << "libx265"
                                << "hevc";
    QTest::newRow("Perl server, H.264") << "perl"
                                        << "libx264"
                                        << "h264";
    QTest::newRow("Perl server, H.265") << "perl"
                                        << "libx265"
                                        << "hevc";
}

void TestOtherServers::plays()
{
    QFETCH(QString, server);
    QFETCH(QString, encoder);
    QFETCH(QString, codec);
    QString why;
    const QString url = start(server, encoder, why);
    if (url.isEmpty())
        QSKIP(qPrintable(why));

    // The server is ready once it serves the stream at all.
    std::atomic<bool> running{true};
    StreamSource::Opening opened;
    QDeadlineTimer ready(30000);
    while (!opened.stream && !ready.hasExpired()) {
        opened = StreamSource::open(url.toStdString(), running, 5000, 2000);
        if (!opened.stream)
            QTest::qWait(200);
    }
    QVERIFY2(opened.stream, qPrintable(server + " never served " + url + ": " +
                                       QString::fromUtf8(_peers.front()->output())));
    opened.stream.reset();

    // A new viewer: open and first picture within 5 s, then it keeps playing.
    QElapsedTimer clock;
    clock.start();
    opened = StreamSource::open(url.toStdString(), running, 5000, 2000);
    QVERIFY2(opened.stream, open_failure_text(opened.failure).c_str());
    QCOMPARE(QString::fromStdString(opened.stream->codec_name()), codec);
    QCOMPARE(QString::fromStdString(opened.stream->transport()), QStringLiteral("UDP"));
    int pictures = 0;
    qint64 first = -1;
    QDeadlineTimer limit(30000);
    while (pictures < PICTURES_READ && !limit.hasExpired() && !opened.stream->ended()) {
        Frame frame;
        if (!opened.stream->read(frame))
            continue;
        if (first < 0)
            first = clock.elapsed();
        QCOMPARE(frame.cols, 640);
        QCOMPARE(frame.rows, 360);
        ++pictures;
    }
    QCOMPARE(pictures, PICTURES_READ);
    QVERIFY2(first < 5000, qPrintable(QString::number(first)));
}

QTEST_GUILESS_MAIN(TestOtherServers)
#include "test_otherservers.moc"
