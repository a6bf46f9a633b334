#include "discovery/httpfetch.h"
#include "discovery/onvifexchange.h"
#include "support/fakeonvifdevice.h"

#include <QSize>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(FakeOnvifDevice::Options)
Q_DECLARE_METATYPE(OnvifLogin)

// The sign-in and stream queries against an ONVIF device's SOAP endpoint on
// loopback.
class TestOnvifExchange : public QObject
{
    Q_OBJECT

private slots:
    void streams_of_a_device_data();
    void streams_of_a_device();
    void broken_answers_data();
    void broken_answers();
};

namespace
{

FakeOnvifDevice::Options camera(const std::string& password)
{
    FakeOnvifDevice::Options options;
    options.password = password;
    options.profiles = {
        {"main", "MainStream", 1920, 1080, "rtsp://127.0.0.1:8554/live/main"},
        {"sub", "SubStream", 640, 360, "rtsp://127.0.0.1:8554/live/sub?res=low&fps=10"},
        {"jpeg", "Snapshot", 640, 360, "http://127.0.0.1/snapshot.jpg"},
    };
    return options;
}

} // namespace

void TestOnvifExchange::streams_of_a_device_data()
{
    QTest::addColumn<FakeOnvifDevice::Options>("device");
    QTest::addColumn<OnvifLogin>("login");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QStringList>("actions");

    const QStringList all{"GetSystemDateAndTime", "GetCapabilities", "GetProfiles",
                          "GetStreamUri",         "GetStreamUri",    "GetStreamUri"};
    QTest::newRow("signed with the token")
        << camera("secret") << OnvifLogin{"admin", "secret"} << false << all;
    auto ahead = camera("secret");
    ahead.clock_ahead = 3 * 3600; // the token's time must follow the device's clock
    QTest::newRow("device clock three hours ahead")
        << ahead << OnvifLogin{"admin", "secret"} << false << all;
    auto digest = camera("secret");
    digest.http_digest = true;
    // The token alone is answered 401; from then on each request offers digest.
    QTest::newRow("http digest") << digest << OnvifLogin{"admin", "secret"} << false
                                 << QStringList{"GetSystemDateAndTime", "GetCapabilities refused",
                                                "GetCapabilities",      "GetProfiles",
                                                "GetStreamUri",         "GetStreamUri",
                                                "GetStreamUri"};
    QTest::newRow("wrong password")
        << camera("secret") << OnvifLogin{"admin", "guess"} << true
        << QStringList{"GetSystemDateAndTime", "GetCapabilities refused"};
    QTest::newRow("wrong user") << camera("secret") << OnvifLogin{"root", "secret"} << true
                                << QStringList{"GetSystemDateAndTime", "GetCapabilities refused"};
    QTest::newRow("http digest, wrong password")
        << digest << OnvifLogin{"admin", "guess"} << true
        << QStringList{"GetSystemDateAndTime", "GetCapabilities refused",
                       "GetCapabilities refused"};
    QTest::newRow("no sign-in given")
        << camera("secret") << OnvifLogin{} << true << QStringList{"GetCapabilities refused"};
}

void TestOnvifExchange::streams_of_a_device()
{
    QFETCH(FakeOnvifDevice::Options, device);
    QFETCH(OnvifLogin, login);
    QFETCH(bool, refused);
    QFETCH(QStringList, actions);
    FakeOnvifDevice fake(device);
    QVERIFY(fake.listening());

    const OnvifStreams streams = query_onvif_streams(fake.device_address(), login);
    QCOMPARE(streams.refused, refused);
    QStringList asked;
    for (const std::string& action : fake.actions())
        asked << QString::fromStdString(action);
    QCOMPARE(asked, actions);
    // Whatever the outcome, the password itself never went over the wire.
    for (const std::string& request : fake.requests())
        QVERIFY2(login.password.empty() || request.find(login.password) == std::string::npos,
                 request.c_str());
    if (refused) {
        QVERIFY(streams.streams.empty());
        QVERIFY(!streams.ok());
        return;
    }
    QCOMPARE(streams.error, std::string());
    QVERIFY(streams.ok());
    // The snapshot profile has no RTSP address and is left out.
    QCOMPARE(streams.streams.size(), std::size_t(2));
    QCOMPARE(streams.streams[0].path, std::string("live/main"));
    QCOMPARE(QString::fromStdString(streams.streams[0].label),
             QStringLiteral("MainStream 1920\u00d71080"));
    QCOMPARE(streams.streams[1].path, std::string("live/sub?res=low&fps=10"));
    QCOMPARE(QString::fromStdString(streams.streams[1].label),
             QStringLiteral("SubStream 640\u00d7360"));
    // The sizes the profiles tell are kept with the streams.
    QCOMPARE(QSize(streams.streams[0].width, streams.streams[0].height), QSize(1920, 1080));
    QCOMPARE(QSize(streams.streams[1].width, streams.streams[1].height), QSize(640, 360));
    QCOMPARE(streams.host, std::string("127.0.0.1"));
    QCOMPARE(streams.port, uint16_t(8554));
}

void TestOnvifExchange::broken_answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    const auto http = [](const std::string& status, const std::string& body) {
        return QByteArray::fromStdString("HTTP/1.1 " + status +
                                         "\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body);
    };
    const std::string soap = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">";
    QTest::newRow("malformed") << http("200 OK", soap + "<s:Body><unclosed>");
    QTest::newRow("doctype") << http("200 OK", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + soap +
                                                   "<s:Body/></s:Envelope>");
    QTest::newRow("server error without a fault") << http("500 Internal Server Error", "oops");
    QTest::newRow("oversized") << http(
        "200 OK", soap + "<s:Body>" + std::string(HTTP_BODY_LIMIT, ' ') + "</s:Body></s:Envelope>");
    QTest::newRow("closed at once") << QByteArray();
}

void TestOnvifExchange::broken_answers()
{
    QFETCH(QByteArray, answer);
    const std::string text = answer.toStdString();
    ScriptedRtspServer device([text](const std::string&) {
        return text.empty() ? ScriptedRtspServer::close_at_once() : ScriptedRtspServer::send(text);
    });
    QVERIFY(device.listening());
    const OnvifStreams streams = query_onvif_streams(
        "http://127.0.0.1:" + std::to_string(device.port()) + "/onvif/device_service",
        OnvifLogin{"admin", "secret"});
    QVERIFY(!streams.ok());
    QVERIFY(!streams.refused); // not a sign-in matter: the device stays listed as it was found
    QVERIFY(!streams.error.empty());
}

QTEST_MAIN(TestOnvifExchange)
#include "test_onvifexchange.moc"
