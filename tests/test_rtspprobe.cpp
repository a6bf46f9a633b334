#include "discovery/rtspprobe.h"
#include "discovery/tcpsocket.h"
#include "support/scriptedrtspserver.h"

#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(ScriptedRtspServer::Script)
Q_DECLARE_METATYPE(std::vector<StreamCandidate>)

namespace
{

using Answer = ScriptedRtspServer::Answer;
using Script = ScriptedRtspServer::Script;

std::string method_of(const std::string& request)
{
    return request.substr(0, request.find(' '));
}

std::string uri_of(const std::string& request)
{
    const auto start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

std::vector<StreamCandidate> table_rows(std::initializer_list<int> rows)
{
    std::vector<StreamCandidate> result;
    for (const int row : rows)
        result.push_back(STREAM_PATH_TABLE[std::size_t(row - 1)]);
    return result;
}

std::vector<StreamCandidate> whole_table()
{
    return {STREAM_PATH_TABLE.begin(), STREAM_PATH_TABLE.end()};
}

} // namespace

class TestRtspProbe : public QObject
{
    Q_OBJECT

private slots:
    void request_uri_data();
    void request_uri();
    void request_on_the_wire();
    void acknowledgement_data();
    void acknowledgement();
    void probe_against_scripted_servers_data();
    void probe_against_scripted_servers();
    void silent_listener_and_closed_port();
    void peer_that_resets_does_not_disturb_process();
};

void TestRtspProbe::request_uri_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("uri");
    QTest::newRow("root has no slash") << 1 << "rtsp://10.0.0.2:554";
    QTest::newRow("row 11") << 11 << "rtsp://10.0.0.2:554/Streaming/Channels/101";
    QTest::newRow("row 16 unescaped")
        << 16 << "rtsp://10.0.0.2:554/cam/realmonitor?channel=1&subtype=0";
    QTest::newRow("row 17 two slashes")
        << 17
        << "rtsp://10.0.0.2:554//"
           "user=&password=&channel=12&stream=1.sdp?real_stream--rtp-caching=100";
    QTest::newRow("row 24")
        << 24
        << "rtsp://10.0.0.2:554//"
           "user=&password=&channel=12&stream=8.sdp?real_stream--rtp-caching=100";
}

void TestRtspProbe::request_uri()
{
    QFETCH(int, row);
    QFETCH(QString, uri);
    QCOMPARE(QString::fromStdString(
                 rtsp_request_uri("10.0.0.2", 554, STREAM_PATH_TABLE[std::size_t(row - 1)].path)),
             uri);
    // Rows 11 and 14 are the same; 17 keeps its single leading slash.
    QVERIFY(STREAM_PATH_TABLE[10] == STREAM_PATH_TABLE[13]);
    QCOMPARE(STREAM_PATH_TABLE[16].path.substr(0, 6), std::string("/user="));
}

void TestRtspProbe::request_on_the_wire()
{
    ScriptedRtspServer server(
        [](const std::string&) { return ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n"); });
    QVERIFY(server.listening());
    const std::string uri = rtsp_request_uri("127.0.0.1", server.port(), "");
    QVERIFY(_send_rtsp_request("127.0.0.1", server.port(), uri, "OPTIONS"));
    QTRY_COMPARE(server.requests().size(), std::size_t(1));
    const std::string expected = "OPTIONS rtsp://127.0.0.1:" + std::to_string(server.port()) +
                                 " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: IP Camera Player\r\n\r\n";
    QCOMPARE(server.requests()[0], expected);
}

void TestRtspProbe::acknowledgement_data()
{
    QTest::addColumn<std::string>("answer");
    QTest::addColumn<bool>("acknowledged");

    QTest::newRow("200") << std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n") << true;
    QTest::newRow("401") << std::string("RTSP/1.0 401 Unauthorized\r\n\r\n") << true;
    QTest::newRow("404") << std::string("RTSP/1.0 404 Not Found\r\n\r\n") << false;
    QTest::newRow("200 in a header")
        << std::string("RTSP/1.0 404 Not Found\r\nX-Id: 52001\r\n") << true;
    QTest::newRow("HTTP 200") << std::string("HTTP/1.1 200 OK\r\n\r\n") << false;
    QTest::newRow("lower-case version") << std::string("rtsp/1.0 200 OK\r\n\r\n") << false;
    QTest::newRow("other version") << std::string("RTSP/2.0 200 OK\r\n\r\n") << false;
    QTest::newRow("empty") << std::string() << false;
    QTest::newRow("invalid bytes dropped") << std::string("RTSP/1.\xff"
                                                          "0 2\xc3"
                                                          "00 OK")
                                           << true;
    QTest::newRow("valid multibyte kept apart") << std::string("RTSP/1.\xc3\xa9"
                                                               "0 200")
                                                << false;
    QTest::newRow("truncated sequence at end") << std::string("RTSP/1.0 401 \xe2\x82") << true;
}

void TestRtspProbe::acknowledgement()
{
    QFETCH(std::string, answer);
    QFETCH(bool, acknowledged);
    QCOMPARE(rtsp_answer_acknowledges(answer), acknowledged);
}

void TestRtspProbe::probe_against_scripted_servers_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("only_options");
    QTest::addColumn<std::vector<StreamCandidate>>("expected");

    const auto always = [](Answer answer) {
        return Script([answer](const std::string&) { return answer; });
    };
    QTest::newRow("every OPTIONS 200")
        << always(ScriptedRtspServer::send("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n")) << 24 << true
        << whole_table();
    QTest::newRow("every request 401")
        << always(ScriptedRtspServer::send("RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n\r\n")) << 24
        << true << whole_table();
    QTest::newRow("DESCRIBE only for one path") << Script([](const std::string& request) {
        if (method_of(request) == "DESCRIBE" &&
            uri_of(request).find("/Streaming/Channels/101") != std::string::npos)
            return ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n");
        return ScriptedRtspServer::send("RTSP/1.0 404 Not Found\r\n\r\n");
    }) << 48 << false << table_rows({11, 14});
    QTest::newRow("HTTP server") << always(ScriptedRtspServer::send("HTTP/1.1 200 OK\r\n\r\n"))
                                 << 48 << false << std::vector<StreamCandidate>();
    QTest::newRow("first receive holds version and status")
        << always(Answer{Answer::Kind::Send, {"RTSP/1.0 200 OK\r\n", "CSeq: 1\r\n\r\n"}}) << 24
        << true << whole_table();
    QTest::newRow("status line split before the code")
        << always(Answer{Answer::Kind::Send, {"RTSP/1.0 ", "200 OK\r\n\r\n"}}) << 48 << false
        << std::vector<StreamCandidate>();
    QTest::newRow("accept and close") << always(ScriptedRtspServer::close_at_once()) << 48 << false
                                      << std::vector<StreamCandidate>();
}

void TestRtspProbe::probe_against_scripted_servers()
{
    QFETCH(Script, script);
    QFETCH(int, requests);
    QFETCH(bool, only_options);
    QFETCH(std::vector<StreamCandidate>, expected);
    ScriptedRtspServer server(script);
    QVERIFY(server.listening());
    const auto found = probe_rtsp_streams("127.0.0.1", server.port());
    QVERIFY(found == expected);
    QTRY_COMPARE(int(server.requests().size()), requests);
    QCOMPARE(server.connections(), requests); // one request per connection
    int options = 0;
    for (const std::string& request : server.requests())
        options += method_of(request) == "OPTIONS";
    QCOMPARE(options == requests, only_options);
    QCOMPARE(options, 24); // every row gets its OPTIONS, and DESCRIBE only after a no
}

void TestRtspProbe::silent_listener_and_closed_port()
{
    ScriptedRtspServer silent([](const std::string&) { return ScriptedRtspServer::silent(); });
    QVERIFY(silent.listening());
    QVERIFY(probe_rtsp_streams("127.0.0.1", silent.port(), std::chrono::milliseconds(40)).empty());
    QCOMPARE(silent.connections(), 48);

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr); // a port that nobody listens on
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    QVERIFY(probe_rtsp_streams("127.0.0.1", ntohs(addr.sin_port)).empty());
    ::close(fd);
}

void TestRtspProbe::peer_that_resets_does_not_disturb_process()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    QCOMPARE(::listen(listener, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    TcpSocket client =
        TcpSocket::connect("127.0.0.1", ntohs(addr.sin_port), std::chrono::milliseconds(1000));
    QVERIFY(client.is_open());
    const int accepted = ::accept(listener, nullptr, nullptr);
    const linger reset{1, 0};
    ::setsockopt(accepted, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(accepted); // the peer resets the connection
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string big(1 << 20, 'x');
    QVERIFY(!client.send_all(big, std::chrono::milliseconds(500)) ||
            !client.send_all(big, std::chrono::milliseconds(500)));
    bool ok = true;
    QVERIFY(client.receive_once(2048, std::chrono::milliseconds(200), &ok).empty());
    ::close(listener);
}

QTEST_APPLESS_MAIN(TestRtspProbe)
#include "test_rtspprobe.moc"
