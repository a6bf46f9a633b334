/*
 * Runs the ONVIF client against a device played inside the test process, then compares two views
 * of the same exchange: what the client returned and what the device recorded. A test sets the
 * device's options first, starts it, makes the client calls, and only then reads the recorded
 * actions, PTZ calls and raw requests. The tests of stream queries and of linking take their cases
 * from tables of rows, while the steering tests hold theirs inline. Outside the broken answers and
 * the steering refusal, the recorded requests are also searched for the password, which must not
 * appear in plain text.
 */
#include "discovery/httpfetch.h"
#include "discovery/onvifexchange.h"
#include "discovery/onvifptz.h"
#include "support/fakeonvifdevice.h"

#include <QSize>
#include <QTest>

#include <memory>

// Both types travel as table columns, which Qt Test keeps in QVariant. Without these declarations
// addColumn and QFETCH do not compile for them.
Q_DECLARE_METATYPE(FakeOnvifDevice::Options)
Q_DECLARE_METATYPE(OnvifLogin)

// The sign-in and stream queries against an ONVIF device's SOAP endpoint on
// loopback.
class TestOnvifExchange : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds a table by name: the slot with the suffix _data runs first and fills the rows
    // for the slot without it. Rename one and the other must follow, or the test runs without its
    // rows and QFETCH fails.
    void streams_of_a_device_data();
    void streams_of_a_device();
    void broken_answers_data();
    void broken_answers();
    void linking_a_camera_to_its_device_data();
    void linking_a_camera_to_its_device();
    void steering_a_camera();
    void steering_refused();
};

namespace
{

// The common starting point for the devices here: a password and three profiles, the other options
// left at their defaults. Callers switch on the clock offset, digest, PTZ or presets in their own
// copy.
FakeOnvifDevice::Options camera(const std::string& password)
{
    FakeOnvifDevice::Options options;
    options.password = password;
    // The order matters: the tests expect the streams in this order, and "main" as the fallback
    // profile. The second address holds an "&", which has to survive the trip through XML, and the
    // third is not RTSP, so it must be dropped from the result.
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

    // Three GetStreamUri calls, one for each profile: the snapshot profile is asked about too,
    // since only its answer shows that its address is not RTSP.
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
    // This device does not offer digest, so the first refusal ends the exchange: there is no
    // second GetCapabilities and no profile is asked for.
    QTest::newRow("wrong password")
        << camera("secret") << OnvifLogin{"admin", "guess"} << true
        << QStringList{"GetSystemDateAndTime", "GetCapabilities refused"};
    QTest::newRow("wrong user") << camera("secret") << OnvifLogin{"root", "secret"} << true
                                << QStringList{"GetSystemDateAndTime", "GetCapabilities refused"};
    // Two refusals are expected here: one for the token alone, one for the retry with digest. The
    // client must then give up instead of looping on the 401.
    QTest::newRow("http digest, wrong password")
        << digest << OnvifLogin{"admin", "guess"} << true
        << QStringList{"GetSystemDateAndTime", "GetCapabilities refused",
                       "GetCapabilities refused"};
    // With an empty login the clock is not asked for, so the refused GetCapabilities is the only
    // request.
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
    // Comparing the whole list checks the order, the number of requests and which of them were
    // refused, so an extra retry fails the test as well.
    QCOMPARE(asked, actions);
    // Whatever the outcome, the password itself never went over the wire.
    for (const std::string& request : fake.requests())
        QVERIFY2(login.password.empty() || request.find(login.password) == std::string::npos,
                 request.c_str());
    // A refused sign-in must not leave a partial list behind. The checks further down hold only
    // for a successful query, hence the early return.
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
    // The query string belongs to the path, with the "&" decoded from XML.
    QCOMPARE(streams.streams[1].path, std::string("live/sub?res=low&fps=10"));
    QCOMPARE(QString::fromStdString(streams.streams[1].label),
             QStringLiteral("SubStream 640\u00d7360"));
    // The sizes the profiles tell are kept with the streams.
    QCOMPARE(QSize(streams.streams[0].width, streams.streams[0].height), QSize(1920, 1080));
    QCOMPARE(QSize(streams.streams[1].width, streams.streams[1].height), QSize(640, 360));
    QCOMPARE(streams.host, std::string("127.0.0.1"));
    QCOMPARE(streams.port, uint16_t(8554));
    // The tokens run parallel to the streams: index 0 is "main" and index 1 is "sub". The dropped
    // "jpeg" must be missing from both lists, or the indexes would no longer match.
    QCOMPARE(streams.profile_tokens, (std::vector<std::string>{"main", "sub"}));
    QCOMPARE(streams.ptz_address, std::string()); // this device cannot move
}

void TestOnvifExchange::broken_answers_data()
{
    QTest::addColumn<QByteArray>("answer");
    // Wraps a body in an HTTP answer whose Content-Length is counted from it ("oops" gives 4), so
    // the HTTP framing stays correct and the trouble lies in the status or the body.
    const auto http = [](const std::string& status, const std::string& body) {
        return QByteArray::fromStdString("HTTP/1.1 " + status +
                                         "\r\nContent-Length: " + std::to_string(body.size()) +
                                         "\r\nConnection: close\r\n\r\n" + body);
    };
    const std::string soap = "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">";
    QTest::newRow("malformed") << http("200 OK", soap + "<s:Body><unclosed>");
    // The XML is well formed and its envelope complete; the document type declaration alone must
    // make the client reject it.
    QTest::newRow("doctype") << http("200 OK", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + soap +
                                                   "<s:Body/></s:Envelope>");
    QTest::newRow("server error without a fault") << http("500 Internal Server Error", "oops");
    // The padding by itself fills HTTP_BODY_LIMIT, so the tags around it push the body over the
    // limit whatever its value is.
    QTest::newRow("oversized") << http(
        "200 OK", soap + "<s:Body>" + std::string(HTTP_BODY_LIMIT, ' ') + "</s:Body></s:Envelope>");
    // An empty answer is the sign for broken_answers to close the connection without sending a
    // byte.
    QTest::newRow("closed at once") << QByteArray();
}

void TestOnvifExchange::broken_answers()
{
    QFETCH(QByteArray, answer);
    const std::string text = answer.toStdString();
    // The request is ignored, so whichever call the client makes first meets the broken answer.
    // The row's text is already a full HTTP answer with status line and headers.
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

void TestOnvifExchange::linking_a_camera_to_its_device_data()
{
    QTest::addColumn<bool>("ptz");
    QTest::addColumn<QString>("stream_path");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("profile"); // empty: no link
    QTest::addColumn<bool>("refused");

    QTest::newRow("PTZ, the main stream") << true << "live/main"
                                          << "secret"
                                          << "main" << false;
    // The camera plays the sub-stream: its profile is the one moved.
    QTest::newRow("PTZ, the sub-stream, one slash more") << true << "/live/sub?res=low&fps=10"
                                                         << "secret"
                                                         << "sub" << false;
    QTest::newRow("a stream the device does not list: its first profile") << true << "other"
                                                                          << "secret"
                                                                          << "main" << false;
    // A device without PTZ is still linked: the profile is filled in and only the PTZ address
    // stays empty.
    QTest::newRow("no PTZ service") << false << "live/main"
                                    << "secret"
                                    << "main" << false;
    QTest::newRow("wrong password") << true << "live/main"
                                    << "guess"
                                    << "" << true;
}

void TestOnvifExchange::linking_a_camera_to_its_device()
{
    QFETCH(bool, ptz);
    QFETCH(QString, stream_path);
    QFETCH(QString, password);
    QFETCH(QString, profile);
    QFETCH(bool, refused);
    // The device's password is fixed; the row's password is what the client signs in with, so
    // "guess" is the one that gets refused.
    auto options = camera("secret");
    options.ptz = ptz;
    FakeOnvifDevice fake(options);
    QVERIFY(fake.listening());

    const OnvifLinking linking = link_onvif_device(fake.device_address(), stream_path.toStdString(),
                                                   {"admin", password.toStdString()});
    QCOMPARE(linking.refused, refused);
    QCOMPARE(QString::fromStdString(linking.link.profile), profile);
    // Each row has a password, so the search needs no guard for an empty one, which would be found
    // at the start of any request.
    for (const std::string& request : fake.requests())
        QVERIFY2(request.find(password.toStdString()) == std::string::npos, request.c_str());
    if (refused) {
        QVERIFY(linking.link.device.empty());
        return;
    }
    QCOMPARE(linking.error, std::string());
    QCOMPARE(linking.link.device, fake.device_address());
    QCOMPARE(linking.link.ptz, ptz ? fake.ptz_address() : std::string());
    QCOMPARE(linking.link.has_ptz(), ptz);
}

void TestOnvifExchange::steering_a_camera()
{
    // The slash and the hash have a meaning in URLs, so this password would break if it were ever
    // put into an address unescaped.
    auto options = camera("p/a#ss");
    options.ptz = true;
    // One hour ahead: the PTZ requests, too, must carry a time that follows the device's clock.
    options.clock_ahead = 3600;
    options.presets = {{"1", "Gate"}, {"2", "Yard & Road"}};
    FakeOnvifDevice fake(options);
    QVERIFY(fake.listening());
    // The three parts of the link are the device address, the profile token and the PTZ address,
    // the same ones that link_onvif_device fills in.
    OnvifPtz ptz({fake.device_address(), "main", fake.ptz_address()}, {"admin", "p/a#ss"});

    std::vector<OnvifPreset> presets;
    // The PTZ methods return the error text, so an empty string means success; results such as the
    // list come back through a reference.
    QCOMPARE(ptz.presets(presets), std::string());
    QCOMPARE(presets.size(), std::size_t(2));
    QCOMPARE(presets[1].token, std::string("2"));
    QCOMPARE(presets[1].name, std::string("Yard & Road"));
    QCOMPARE(ptz.move({0.5, -0.5, 0}), std::string());
    QCOMPARE(ptz.stop(), std::string());
    QCOMPARE(ptz.move({0, 0, -1}), std::string());
    QCOMPARE(ptz.go_home(), std::string());
    QCOMPARE(ptz.go_to_preset("2"), std::string());
    std::string token;
    QCOMPARE(ptz.save_preset("Door <left>", token), std::string());
    // The device already holds presets 1 and 2, so the new one gets token 3, handed back through
    // the second argument.
    QCOMPARE(token, std::string("3"));
    QCOMPARE(ptz.presets(presets), std::string());
    QCOMPARE(presets.back().name, std::string("Door <left>"));

    QStringList calls;
    for (const std::string& call : fake.ptz_calls())
        calls << QString::fromStdString(call);
    // One entry for each call, in the order made. The values show that zero and negative speeds
    // arrive intact, and that "<left>" reaches the device as text and not as markup.
    QCOMPARE(calls,
             (QStringList{"GetPresets main", "ContinuousMove 0.50 -0.50 0.00 main", "Stop main",
                          "ContinuousMove 0.00 0.00 -1.00 main", "GotoHomePosition main",
                          "GotoPreset 2 main", "SetPreset Door <left> main", "GetPresets main"}));
    // The device's clock was asked once, before the first request.
    QCOMPARE(QString::fromStdString(fake.actions().front()),
             QStringLiteral("GetSystemDateAndTime"));
    for (const std::string& request : fake.requests())
        QVERIFY2(request.find("p/a#ss") == std::string::npos, request.c_str());
}

void TestOnvifExchange::steering_refused()
{
    auto options = camera("secret");
    options.ptz = true;
    FakeOnvifDevice fake(options);
    OnvifPtz ptz({fake.device_address(), "main", fake.ptz_address()}, {"admin", "guess"});
    QCOMPARE(QString::fromStdString(ptz.move({0.5, 0, 0})),
             QStringLiteral("the camera refused the sign-in"));
    // The refused move must not be carried out: the device has recorded no PTZ call.
    QVERIFY(fake.ptz_calls().empty());

    // A device that is not there: the exchange's own reason.
    OnvifPtz gone(
        {"http://127.0.0.1:9/onvif/device_service", "main", "http://127.0.0.1:9/onvif/ptz"},
        {"admin", "secret"});
    // Only the presence of a reason is checked, not its wording.
    QVERIFY(!gone.stop().empty());
}

QTEST_MAIN(TestOnvifExchange)
#include "test_onvifexchange.moc"
