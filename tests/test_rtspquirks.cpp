// The program's RTSP client against cameras that do what cameras in the
// field do: other line ends, stray bytes, answers without CSeq, requests of
// their own, every digest sign-in, short sessions, floods; and the refusals
// that must keep their word or go to the library's transports.
#include "stream/frame.h"
#include "stream/streamsource.h"
#include "rtsp/rtspclient.h"
#include "support/encodedpictures.h"
#include "support/fixtures.h"
#include "support/quirkycamera.h"
#include "support/scriptedrtspserver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTest>

#include <thread>

Q_DECLARE_METATYPE(QuirkyCamera::Quirks)
Q_DECLARE_METATYPE(OpenFailure)

namespace
{

using Quirks = QuirkyCamera::Quirks;
// One loop of the camera's pictures and a few more: the stream wraps once.
constexpr int GOP = 10;
constexpr int PICTURES_COMPARED = 14;

QByteArray picture_hash(const Frame& frame)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const PlanarPicture* planar = frame.planar();
    if (!planar)
        return {};
    for (int y = 0; y < planar->height; ++y)
        hash.addData(
            QByteArrayView(planar->data[0] + std::ptrdiff_t(y) * planar->stride[0], planar->width));
    return hash.result().toHex();
}

// The hashes of the first `count` pictures the stream decodes; fewer when
// the stream fails or gives none for 20 s.
QList<QByteArray> play(const std::string& url, int count, QString* transport = nullptr)
{
    std::atomic<bool> running{true};
    auto opened = StreamSource::open(url, running, 5000, 1000);
    if (!opened.stream) {
        qWarning("open failed: %s", open_failure_text(opened.failure).c_str());
        return {};
    }
    if (transport)
        *transport = QString::fromStdString(opened.stream->transport());
    QList<QByteArray> hashes;
    QDeadlineTimer limit(20000);
    while (hashes.size() < count && !limit.hasExpired() && !opened.stream->ended()) {
        Frame frame;
        if (opened.stream->read(frame))
            hashes << picture_hash(frame);
    }
    return hashes;
}

int count_method(const std::vector<std::string>& requests, const std::string& method)
{
    int count = 0;
    for (const std::string& request : requests)
        count += request.rfind(method + " ", 0) == 0;
    return count;
}

int cseq_of(const std::string& request)
{
    const auto at = request.find("CSeq:");
    return at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 5);
}

std::string answer_head(const std::string& request, const std::string& status)
{
    return "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseq_of(request)) + "\r\n";
}

const std::string H264_DESCRIPTION =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Cam\r\nt=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";

} // namespace

class TestRtspQuirks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quirks_data();
    void quirks();
    void short_session_kept_alive_through_new_nonces();
    void refusals_keep_their_word_data();
    void refusals_keep_their_word();
    void tcp_refused_goes_to_the_other_transports();
    void unreadable_answers_go_to_the_library();
    void flood_before_the_play_answer_keeps_the_deadline();
    void flood_keeps_stop_and_goodbye();
    void teardown_returns_with_its_answer();

private:
    QList<QByteArray> _pictures;
    QList<QByteArray> _expected; // what the well-behaved camera's stream decodes to
};

void TestRtspQuirks::initTestCase()
{
    _pictures = encoded_h264_pictures(320, 240, GOP);
    if (_pictures.size() != GOP)
        QSKIP("this FFmpeg has no H.264 encoder to make the cameras' pictures");
    QuirkyCamera camera(_pictures, {});
    QVERIFY(camera.listening());
    _expected = play(camera.url(), PICTURES_COMPARED);
    QCOMPARE(_expected.size(), PICTURES_COMPARED);
    // Pictures of noise: no two alike, so a lost or doubled one shows.
    QCOMPARE(QSet<QByteArray>(_expected.begin(), _expected.end()).size(), GOP);
}

void TestRtspQuirks::quirks_data()
{
    QTest::addColumn<Quirks>("quirks");
    auto row = [](const char* name, auto change) {
        Quirks quirks;
        change(quirks);
        QTest::newRow(name) << quirks;
    };
    row("well-behaved", [](Quirks&) {});
    row("lines end in LF", [](Quirks& q) { q.line_end = Quirks::LineEnd::LF; });
    row("lines end in CR", [](Quirks& q) { q.line_end = Quirks::LineEnd::CR; });
    row("CRLF before interleaved packets", [](Quirks& q) { q.crlf_before_packets = true; });
    row("CRLF after the description", [](Quirks& q) { q.crlf_after_description = true; });
    row("answers without CSeq", [](Quirks& q) { q.no_cseq = true; });
    row("session header in other case", [](Quirks& q) { q.lower_case_session = true; });
    row("session time-out beyond any clock", [](Quirks& q) { q.session_timeout = "99999999999"; });
    row("the server's own OPTIONS", [](Quirks& q) { q.own_options = true; });
    row("parameter sets with the marker bit", [](Quirks& q) { q.parameter_sets_marked = true; });
    row("parameter sets with the last time stamp", [](Quirks& q) { q.parameter_sets_late = true; });
    row("digest MD5", [](Quirks& q) { q.digest = "MD5"; });
    row("digest MD5-sess", [](Quirks& q) { q.digest = "MD5-sess"; });
    row("digest SHA-256", [](Quirks& q) { q.digest = "SHA-256"; });
    row("digest SHA-256-sess", [](Quirks& q) { q.digest = "SHA-256-sess"; });
    row("digest: the strongest of MD5 and SHA-256", [](Quirks& q) {
        q.digest = "SHA-256";
        q.md5_offered_too = true;
    });
    row("digest: stale nonce at PLAY", [](Quirks& q) {
        q.digest = "MD5";
        q.stale_at_play = true;
    });
}

void TestRtspQuirks::quirks()
{
    QFETCH(Quirks, quirks);
    QuirkyCamera camera(_pictures, quirks, "viewer", "p/a#s");
    QVERIFY(camera.listening());
    const std::string credentials = quirks.digest.empty() ? "" : "viewer:p%2Fa%23s@";

    // Every picture as the well-behaved camera gives it, on one session.
    QString transport;
    const QList<QByteArray> got = play(camera.url(credentials), PICTURES_COMPARED, &transport);
    QCOMPARE(got, _expected);
    QCOMPARE(transport, QStringLiteral("TCP")); // the program's own client, not the fallback
    QCOMPARE(camera.connections(), 1);
    QCOMPARE(camera.plays(), 1);
    QCOMPARE(camera.refused_sign_ins(), 0);
    // No keep-alive storm: the session time-out is far off.
    QCOMPARE(count_method(camera.requests(), "GET_PARAMETER"), 0);
    QTRY_COMPARE(camera.teardowns(), 1);
    if (quirks.own_options)
        QVERIFY(camera.answers_heard() > 0);
}

void TestRtspQuirks::short_session_kept_alive_through_new_nonces()
{
    // The camera ends a session quiet for 2 s, and its nonces go stale
    // every 1.5 s: keep-alives hold the session and sign again.
    Quirks quirks;
    quirks.session_timeout = "2";
    quirks.expire_sessions = true;
    quirks.digest = "MD5";
    quirks.nonce_lifetime_ms = 1500;
    QuirkyCamera camera(_pictures, quirks, "viewer", "secret");
    QVERIFY(camera.listening());
    const int pictures = 6 * 25;
    QCOMPARE(play(camera.url("viewer:secret@"), pictures).size(), pictures);
    QCOMPARE(camera.connections(), 1);
    QCOMPARE(camera.plays(), 1);
    QCOMPARE(camera.sessions_expired(), 0);
    QCOMPARE(camera.refused_sign_ins(), 0);
    QVERIFY(count_method(camera.requests(), "GET_PARAMETER") >= 4);
}

void TestRtspQuirks::refusals_keep_their_word_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<OpenFailure>("failure");
    QTest::newRow("no such path") << 404 << OpenFailure::NotFound;
    QTest::newRow("wrong password, asked twice") << 401 << OpenFailure::Unauthorized;
}

void TestRtspQuirks::refusals_keep_their_word()
{
    // What the camera said is told as it said it, without a second
    // connection through the library.
    QFETCH(int, status);
    QFETCH(OpenFailure, failure);
    ScriptedRtspServer camera([&](const std::string& request) {
        if (request.rfind("DESCRIBE", 0) == 0) {
            std::string answer = answer_head(request, std::to_string(status) + " Refused");
            if (status == 401)
                answer += "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n";
            return ScriptedRtspServer::send(answer + "\r\n");
        }
        return ScriptedRtspServer::send(answer_head(request, "200 OK") + "\r\n");
    });
    QVERIFY(camera.listening());
    std::atomic<bool> running{true};
    const auto opened = StreamSource::open(
        "rtsp://viewer:wrong@127.0.0.1:" + std::to_string(camera.port()) + "/cam", running, 5000,
        1000);
    QVERIFY(!opened.stream);
    QCOMPARE(opened.failure, failure);
    QCOMPARE(camera.connections(), 1);
    QCOMPARE(count_method(camera.requests(), "DESCRIBE"), status == 401 ? 2 : 1);

    const auto refused = StreamSource::open(
        "rtsp://127.0.0.1:" + std::to_string(closed_port()) + "/cam", running, 5000, 1000);
    QCOMPARE(refused.failure, OpenFailure::Refused);
}

void TestRtspQuirks::tcp_refused_goes_to_the_other_transports()
{
    // A server that refuses RTP over TCP with 400 (not 461): the library is
    // asked for UDP, not for TCP again.
    ScriptedRtspServer camera([&](const std::string& request) {
        if (request.rfind("DESCRIBE", 0) == 0)
            return ScriptedRtspServer::send(
                answer_head(request, "200 OK") + "Content-Type: application/sdp\r\n" +
                "Content-Length: " + std::to_string(H264_DESCRIPTION.size()) + "\r\n\r\n" +
                H264_DESCRIPTION);
        if (request.rfind("SETUP", 0) == 0)
            return ScriptedRtspServer::send(answer_head(request, "400 Bad Request") + "\r\n");
        return ScriptedRtspServer::send(answer_head(request, "200 OK") +
                                        "Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n\r\n");
    });
    QVERIFY(camera.listening());
    std::atomic<bool> running{true};
    const auto opened = StreamSource::open(
        "rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/cam", running, 5000, 1000);
    QVERIFY(!opened.stream);
    std::vector<std::string> transports;
    for (const std::string& request : camera.requests())
        if (request.rfind("SETUP", 0) == 0)
            transports.push_back(request.substr(request.find("Transport:")));
    QVERIFY(transports.size() >= 2);
    QVERIFY(transports[0].find("RTP/AVP/TCP") != std::string::npos);
    for (std::size_t i = 1; i < transports.size(); ++i)
        QVERIFY2(transports[i].find("TCP") == std::string::npos, transports[i].c_str());
    QCOMPARE(camera.connections(), 2);
}

void TestRtspQuirks::unreadable_answers_go_to_the_library()
{
    // A server that answers in a protocol of its own: the client gives up
    // once it has heard nothing it reads for a while, and the library gets
    // the rest of the open, on a connection of its own.
    ScriptedRtspServer camera([](const std::string&) {
        return ScriptedRtspServer::send("HTTP/1.0 200 OK\r\nServer: not RTSP\r\n\r\n");
    });
    QVERIFY(camera.listening());
    std::atomic<bool> running{true};
    constexpr int OPEN_TIMEOUT_MS = RtspClient::ANSWER_PATIENCE_MS + 3000;
    const auto opened =
        StreamSource::open("rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/cam", running,
                            OPEN_TIMEOUT_MS, 1000);
    QVERIFY(!opened.stream);
    // The library cannot read it either, and waits for an answer to the end.
    QCOMPARE(opened.failure, OpenFailure::TimedOut);
    QCOMPARE(camera.connections(), 2);
}

void TestRtspQuirks::flood_before_the_play_answer_keeps_the_deadline()
{
    Quirks quirks;
    quirks.flood_before_play_answer = true;
    QuirkyCamera camera(_pictures, quirks);
    QVERIFY(camera.listening());
    constexpr int OPEN_TIMEOUT_MS = 3000;
    std::atomic<bool> running{true};
    QElapsedTimer opening;
    opening.start();
    const auto opened = StreamSource::open(camera.url(), running, OPEN_TIMEOUT_MS, 1000);
    const qint64 took = opening.elapsed();
    QVERIFY(!opened.stream);
    QCOMPARE(opened.failure, OpenFailure::TimedOut);
    // Held to its deadline, give or take a busy machine's scheduling.
    QVERIFY2(took < OPEN_TIMEOUT_MS + 1500, qPrintable(QString::number(took)));
}

void TestRtspQuirks::flood_keeps_stop_and_goodbye()
{
    // A camera that floods tiny packets and never answers the TEARDOWN.
    Quirks quirks;
    quirks.flood = true;
    quirks.silent_teardown = true;
    QuirkyCamera camera(_pictures, quirks);
    QVERIFY(camera.listening());
    std::atomic<bool> running{true};
    auto opened = StreamSource::open(camera.url(), running, 5000, 60000);
    QVERIFY(opened.stream);
    std::thread reader([&] {
        Frame frame;
        while (running)
            opened.stream->read(frame);
    });
    const auto stop = qScopeGuard([&] {
        running = false;
        if (reader.joinable())
            reader.join();
    });
    // A read that waits up to a minute for a picture that never comes
    // still ends at once on a stop, however fast the camera sends.
    QTRY_VERIFY(camera.flooded() > 32 * 1024 * 1024);
    QElapsedTimer stopping;
    stopping.start();
    running = false;
    reader.join();
    QVERIFY2(stopping.elapsed() < 1000, qPrintable(QString::number(stopping.elapsed())));
    stopping.restart();
    opened.stream.reset();
    QVERIFY2(stopping.elapsed() < StreamSource::CLOSE_TIMEOUT_MS + 1000,
             qPrintable(QString::number(stopping.elapsed())));
    QTRY_COMPARE(camera.teardowns(), 1);
}

void TestRtspQuirks::teardown_returns_with_its_answer()
{
    QuirkyCamera camera(_pictures, {});
    QVERIFY(camera.listening());
    std::atomic<bool> running{true};
    constexpr int CLOSE_TIMEOUT_MS = 10000;
    auto opened = RtspClient::open(camera.url(), running,
                                   std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                   "test", CLOSE_TIMEOUT_MS);
    QVERIFY(opened.client);
    RtpDepacketizer::AccessUnit unit;
    QDeadlineTimer limit(10000);
    while (opened.client->read(unit, 100) != RtspClient::Read::Unit && !limit.hasExpired()) {
    }
    QElapsedTimer closing;
    closing.start();
    opened.client.reset();
    // Not the whole deadline: the answer ends the wait.
    QVERIFY2(closing.elapsed() < CLOSE_TIMEOUT_MS / 2,
             qPrintable(QString::number(closing.elapsed())));
    QCOMPARE(camera.teardowns(), 1);
}

QTEST_GUILESS_MAIN(TestRtspQuirks)
#include "test_rtspquirks.moc"
