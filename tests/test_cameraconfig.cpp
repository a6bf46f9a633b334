#include "core/cameracaptions.h"
#include "core/cameraconfig.h"
#include "core/onviflink.h"
#include "core/streamchoice.h"

#include <QTest>

class TestCameraConfig : public QObject
{
    Q_OBJECT

private slots:
    void captions_tell_cameras_apart_data();
    void captions_tell_cameras_apart();
    void build_url_data();
    void build_url();
    void build_stream_url_data();
    void build_stream_url();
    void percent_decode_data();
    void percent_decode();
    void fields_from_url_data();
    void fields_from_url();
    void credentials_taken_from_address_data();
    void credentials_taken_from_address();
    void check_camera_record_data();
    void check_camera_record();
    void stream_for_view_data();
    void stream_for_view();
    void stream_rank();
    void onvif_link_data();
    void onvif_link();
};

void TestCameraConfig::build_url_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("url");

    QTest::newRow("defaults") << R"({})"
                              << "rtsp://:554/";
    QTest::newRow("user and password")
        << R"({"user":"admin","password":"pw","ip":"10.0.0.5","port":8554,"stream_path":"live"})"
        << "rtsp://admin:pw@10.0.0.5:8554/live";
    QTest::newRow("user without password")
        << R"({"user":"admin","password":"","ip":"h","stream_path":"s"})"
        << "rtsp://admin:@h:554/s";
    QTest::newRow("password without user")
        << R"({"user":"","password":"pw","ip":"h","stream_path":"s"})"
        << "rtsp://:pw@h:554/s";
    QTest::newRow("neither") << R"({"user":"","password":"","ip":"h","stream_path":"s"})"
                             << "rtsp://h:554/s";
    QTest::newRow("one leading slash") << R"({"ip":"h","stream_path":"/live/ch1"})"
                                       << "rtsp://h:554/live/ch1";
    QTest::newRow("two leading slashes") << R"({"ip":"h","stream_path":"//live"})"
                                         << "rtsp://h:554//live";
    QTest::newRow("empty path") << R"({"ip":"h","stream_path":""})"
                                << "rtsp://h:554/";
    QTest::newRow("protocol empty") << R"({"protocol":"","ip":"h"})"
                                    << "://h:554/";
    QTest::newRow("protocol absent") << R"({"ip":"h"})"
                                     << "rtsp://h:554/";
    QTest::newRow("other protocol") << R"({"protocol":"http","ip":"h","port":80})"
                                    << "http://h:80/";
    QTest::newRow("inserted unchanged") << R"({"user":"a b","password":"p@ss/w:d","ip":"h"})"
                                        << "rtsp://a b:p@ss/w:d@h:554/";
}

void TestCameraConfig::build_url()
{
    QFETCH(QString, record);
    QFETCH(QString, url);
    const CameraConfig parsed = CameraConfig::parse(record.toStdString());
    QCOMPARE(QString::fromStdString(::build_url(parsed)), url);
}

void TestCameraConfig::build_stream_url_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("url");

    QTest::newRow("plain credentials unchanged")
        << R"({"user":"admin","password":"pw-1.x_~","ip":"h","stream_path":"live"})"
        << "rtsp://admin:pw-1.x_~@h:554/live";
    QTest::newRow("every separator encoded")
        << R"({"user":"a@b:c","password":"pa/ss#1?@:%","ip":"h","port":8554,"stream_path":"s"})"
        << "rtsp://a%40b%3Ac:pa%2Fss%231%3F%40%3A%25@h:8554/s";
    QTest::newRow("space and non-ASCII as bytes") << R"({"user":"a b","password":"pä","ip":"h"})"
                                                  << "rtsp://a%20b:p%C3%A4@h:554/";
    QTest::newRow("no credentials") << R"({"ip":"h","stream_path":"/x?y=1"})"
                                    << "rtsp://h:554/x?y=1";
}

void TestCameraConfig::build_stream_url()
{
    QFETCH(QString, record);
    QFETCH(QString, url);
    const CameraConfig parsed = CameraConfig::parse(record.toStdString());
    QCOMPARE(QString::fromStdString(::build_stream_url(parsed)), url);
    // The player signs in with what decoding gives back: the record's own.
    const std::string user = parsed.value("user", std::string());
    const std::string password = parsed.value("password", std::string());
    QCOMPARE(::percent_decode(::percent_encode(user)), user);
    QCOMPARE(::percent_decode(::percent_encode(password)), password);
}

void TestCameraConfig::percent_decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("pairs, either case") << "%41%2f%2F"
                                        << "A//";
    QTest::newRow("a lone percent stays") << "50%"
                                          << "50%";
    QTest::newRow("one digit stays") << "%4"
                                     << "%4";
    QTest::newRow("no hex digits stay") << "%zz%"
                                        << "%zz%";
}

void TestCameraConfig::fields_from_url_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fields"); // empty: not an address
    QTest::newRow("whole")
        << "rtsp://admin:pw@10.0.0.7:8554/Streaming/Channels/101?x=1"
        << R"({"protocol":"rtsp","user":"admin","password":"pw","ip":"10.0.0.7","port":8554,"stream_path":"Streaming/Channels/101?x=1"})";
    QTest::newRow("no port, no credentials")
        << "http://cam.local/video.mjpg"
        << R"({"protocol":"http","user":"","password":"","ip":"cam.local","stream_path":"video.mjpg"})";
    QTest::newRow("encoded and bare @ in the password")
        << "rtsp://u%40x:p@ss%3A1@h/"
        << R"({"protocol":"rtsp","user":"u@x","password":"p@ss:1","ip":"h","stream_path":""})";
    // Pasted as cameras' manuals and users write them.
    QTest::newRow("raw / # ? @ in the password")
        << "rtsp://admin:p/a#s?s@1@127.0.0.1:45113/cam"
        << R"({"protocol":"rtsp","user":"admin","password":"p/a#s?s@1","ip":"127.0.0.1","port":45113,"stream_path":"cam"})";
    QTest::newRow("raw # and ? in the password")
        << "rtsp://admin:p#s?x@cam.local/live"
        << R"({"protocol":"rtsp","user":"admin","password":"p#s?x","ip":"cam.local","stream_path":"live"})";
    QTest::newRow("encoded / and # in the password")
        << "rtsp://admin:p%2Fa%23s@10.0.0.7/cam"
        << R"({"protocol":"rtsp","user":"admin","password":"p/a#s","ip":"10.0.0.7","stream_path":"cam"})";
    QTest::newRow("IPv6 in brackets")
        << "rtsp://u:p@[fe80::1]:8554/live"
        << R"({"protocol":"rtsp","user":"u","password":"p","ip":"[fe80::1]","port":8554,"stream_path":"live"})";
    QTest::newRow("host name, path and query")
        << "rtsp://cam-1.example.lan/a/b?c=d&e=f"
        << R"({"protocol":"rtsp","user":"","password":"","ip":"cam-1.example.lan","stream_path":"a/b?c=d&e=f"})";
    QTest::newRow("@ in the path, no credentials")
        << "rtsp://h:554/a@b/c"
        << R"({"protocol":"rtsp","user":"","password":"","ip":"h","port":554,"stream_path":"a@b/c"})";
    QTest::newRow("credentials, no host after them") << "rtsp://u:p/x@/cam"
                                                     << "";
    QTest::newRow("not an address") << "10.0.0.7"
                                    << "";
    QTest::newRow("no host") << "rtsp://user@:554/x"
                             << "";
    QTest::newRow("port out of range") << "rtsp://h:70000/x"
                                       << "";
}

void TestCameraConfig::fields_from_url()
{
    QFETCH(QString, url);
    QFETCH(QString, fields);
    const std::optional<CameraConfig> parsed = ::fields_from_url(url.toStdString());
    QCOMPARE(parsed ? QString::fromStdString(parsed->dump()) : QString(), fields);
}

void TestCameraConfig::credentials_taken_from_address_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("taken"); // empty: unchanged
    QTest::newRow("a host alone") << R"({"ip":"10.0.0.7","user":"u","password":"p"})"
                                  << "";
    QTest::newRow("an IPv6 address alone") << R"({"ip":"[fe80::1%eth0]"})"
                                           << "";
    QTest::newRow("a whole address in ip")
        << R"({"ip":"rtsp://admin:p/a#s?s@1@127.0.0.1:45113/cam","port":554,"stream_path":""})"
        << R"({"ip":"127.0.0.1","port":554,"stream_path":"cam","user":"admin","password":"p/a#s?s@1"})";
    QTest::newRow("user and password typed into ip")
        << R"({"ip":"admin:secret@10.0.0.7","stream_path":"live"})"
        << R"({"ip":"10.0.0.7","stream_path":"live","user":"admin","password":"secret"})";
    QTest::newRow("a url with the password, the record without")
        << R"({"user":"admin","ip":"h","url":"rtsp://admin:pw@h:554/x"})"
        << R"({"user":"admin","ip":"h","url":"rtsp://admin:pw@h:554/x","password":"pw"})";
    QTest::newRow("the record's own password stays")
        << R"({"user":"admin","password":"new","ip":"h","url":"rtsp://admin:old@h:554/x"})"
        << "";
}

void TestCameraConfig::credentials_taken_from_address()
{
    QFETCH(QString, record);
    QFETCH(QString, taken);
    CameraConfig parsed = CameraConfig::parse(record.toStdString());
    const bool changed = take_credentials_from_address(parsed);
    QCOMPARE(changed, !taken.isEmpty());
    QCOMPARE(QString::fromStdString(parsed.dump()), taken.isEmpty() ? record : taken);
}

void TestCameraConfig::percent_decode()
{
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(QString::fromStdString(::percent_decode(text.toStdString())), decoded);
}

void TestCameraConfig::check_camera_record_data()
{
    QTest::addColumn<QString>("element");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("full") << R"({"protocol":"rtsp","user":"","password":"","ip":"h","port":554,
        "stream_path":"","streams":[],"resolution":[640,480],"url":"x","extra":{"a":1}})"
                          << true;
    QTest::newRow("empty record") << "{}" << true;
    QTest::newRow("not a record") << "[1,2]" << false;
    QTest::newRow("text port") << R"({"port":"554"})" << false;
    // Any whole number loads; the camera fails when it is opened.
    QTest::newRow("port beyond 65535") << R"({"port":70000})" << true;
    QTest::newRow("negative port") << R"({"port":-5})" << true;
    QTest::newRow("fractional port") << R"({"port":554.5})" << false;
    QTest::newRow("resolution of three") << R"({"resolution":[1,2,3]})" << false;
    QTest::newRow("resolution of texts") << R"({"resolution":["1","2"]})" << false;
    QTest::newRow("ip a number") << R"({"ip":5})" << false;
    QTest::newRow("streams a record") << R"({"streams":{}})" << false;
}

void TestCameraConfig::check_camera_record()
{
    QFETCH(QString, element);
    QFETCH(bool, accepted);
    const std::string problem = ::check_camera_record(CameraConfig::parse(element.toStdString()));
    QCOMPARE(problem.empty(), accepted);
}

namespace
{

// A camera with a 1920x1080 main stream, a 1280x720 and a 640x360 one, in
// the order a device lists them.
const char* const THREE_STREAMS = R"({"stream_path":"/main","streams":[
    {"path":"/main","label":"Main","width":1920,"height":1080},
    {"path":"/sub","label":"Sub","width":640,"height":360},
    {"path":"/mid","label":"Mid","width":1280,"height":720}]})";

} // namespace

void TestCameraConfig::stream_for_view_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QSize>("shown"); // the whole picture on screen, device pixels
    QTest::addColumn<QString>("stream");

    const QString three = THREE_STREAMS;
    QTest::newRow("grid cell") << three << QSize(480, 270) << "/sub";
    QTest::newRow("exactly the sub-stream") << three << QSize(640, 360) << "/sub";
    QTest::newRow("a pixel more") << three << QSize(641, 360) << "/mid";
    QTest::newRow("taller than it, as wide") << three << QSize(640, 361) << "/mid";
    QTest::newRow("shown alone, 1080p screen") << three << QSize(1920, 1080) << "/main";
    QTest::newRow("zoomed past every stream") << three << QSize(3840, 2160) << "/main";
    QTest::newRow("no picture size yet") << three << QSize(0, 0) << "/sub";

    QTest::newRow("without streams: the one stream")
        << R"({"stream_path":"live"})" << QSize(100, 100) << "live";
    QTest::newRow("main unknown counts as the largest")
        << R"({"stream_path":"a","streams":[{"path":"a"},{"path":"b","width":640,"height":360}]})"
        << QSize(800, 450) << "a";
    QTest::newRow("main unknown, small view")
        << R"({"stream_path":"a","streams":[{"path":"a"},{"path":"b","width":640,"height":360}]})"
        << QSize(320, 180) << "b";
    QTest::newRow("other streams of unknown size are not guessed at")
        << R"({"stream_path":"a","streams":[{"path":"a","width":1920,"height":1080},{"path":"b"}]})"
        << QSize(320, 180) << "a";
    QTest::newRow("main missing from the list")
        << R"({"stream_path":"m","streams":[{"path":"s","width":640,"height":360}]})"
        << QSize(1280, 720) << "m";
    QTest::newRow("one slash more or less is the same stream")
        << R"({"stream_path":"/m","streams":[{"path":"m","width":1920,"height":1080},
              {"path":"s","width":640,"height":360}]})"
        << QSize(1280, 720) << "m";
    QTest::newRow("sizes that are no sizes")
        << R"({"stream_path":"m","streams":[{"path":"m"},{"path":"s","width":"640","height":360},
              {"path":"t","width":-1,"height":-1},7,{"label":"no path"}]})"
        << QSize(100, 100) << "m";

    const QString fixed =
        QString(THREE_STREAMS)
            .replace("{\"stream_path\"", "{\"grid_stream\":\"/mid\",\"stream_path\"");
    QTest::newRow("chosen: small view") << fixed << QSize(320, 180) << "/mid";
    QTest::newRow("chosen: as large as it") << fixed << QSize(1280, 720) << "/mid";
    QTest::newRow("chosen: too small, the main one") << fixed << QSize(1281, 720) << "/main";
    QTest::newRow("chosen: auto") << QString(fixed).replace("\"/mid\",\"stream",
                                                            "\"auto\",\"stream")
                                  << QSize(320, 180) << "/sub";
    QTest::newRow("chosen: no stream of the camera")
        << QString(fixed).replace("\"/mid\",\"stream", "\"/gone\",\"stream") << QSize(320, 180)
        << "/main";
    QTest::newRow("chosen: not a text")
        << QString(fixed).replace("\"/mid\",\"stream", "5,\"stream") << QSize(320, 180) << "/sub";
    QTest::newRow("chosen: its size unknown")
        << R"({"grid_stream":"s","stream_path":"m","streams":[{"path":"m"},{"path":"s"}]})"
        << QSize(1920, 1080) << "s";
}

void TestCameraConfig::stream_for_view()
{
    QFETCH(QString, record);
    QFETCH(QSize, shown);
    QFETCH(QString, stream);
    const CameraConfig parsed = CameraConfig::parse(record.toStdString());
    QCOMPARE(QString::fromStdString(::stream_for_view(parsed, shown.width(), shown.height())),
             stream);
}

void TestCameraConfig::stream_rank()
{
    const CameraConfig three = CameraConfig::parse(THREE_STREAMS);
    QVERIFY(::stream_rank(three, "/sub") < ::stream_rank(three, "/mid"));
    QVERIFY(::stream_rank(three, "/mid") < ::stream_rank(three, "main"));
    const CameraConfig unknown = CameraConfig::parse(
        R"({"stream_path":"m","streams":[{"path":"s"},{"path":"t","width":4000,"height":3000}]})");
    QVERIFY(::stream_rank(unknown, "s") < ::stream_rank(unknown, "t"));
    QVERIFY(::stream_rank(unknown, "t") < ::stream_rank(unknown, "m"));
}

void TestCameraConfig::captions_tell_cameras_apart_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("different hosts: the address alone")
        << QByteArray(R"([{"ip":"10.0.0.1"},{"ip":"10.0.0.2"}])")
        << QStringList{"10.0.0.1", "10.0.0.2"};
    QTest::newRow("one host, two streams")
        << QByteArray(R"([{"ip":"127.0.0.1","port":8554,"stream_path":"/gate"},)"
                      R"({"ip":"127.0.0.1","port":8554,"stream_path":"yard"},{"ip":"10.0.0.3"}])")
        << QStringList{"127.0.0.1:8554/gate", "127.0.0.1:8554/yard", "10.0.0.3"};
    QTest::newRow("named cameras keep their names")
        << QByteArray(R"([{"name":"Gate","ip":"127.0.0.1","port":554,"stream_path":"a"},)"
                      R"({"ip":"127.0.0.1","port":554,"stream_path":"b"}])")
        << QStringList{"Gate", "127.0.0.1"};
    QTest::newRow("an unnamed camera that shares a named one's text")
        << QByteArray(R"([{"name":"127.0.0.1","ip":"10.0.0.9"},{"ip":"127.0.0.1","port":10554}])")
        << QStringList{"127.0.0.1", "127.0.0.1:10554/"};
    QTest::newRow("IPv6 in brackets, as in an address")
        << QByteArray(
               R"([{"ip":"::1","port":554,"stream_path":"a"},{"ip":"::1","port":554,"stream_path":"b"}])")
        << QStringList{"[::1]:554/a", "[::1]:554/b"};
}

void TestCameraConfig::captions_tell_cameras_apart()
{
    QFETCH(QByteArray, records);
    QFETCH(QStringList, captions);
    std::vector<CameraConfig> list;
    for (const auto& record : CameraConfig::parse(records.toStdString()))
        list.push_back(record);
    QStringList got;
    for (const std::string& caption : camera_captions(list))
        got << QString::fromStdString(caption);
    QCOMPARE(got, captions);
}

QTEST_APPLESS_MAIN(TestCameraConfig)
void TestCameraConfig::onvif_link_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("link"); // "device|profile|ptz", or "none"

    QTest::newRow("absent") << R"({"ip":"h"})"
                            << "none";
    QTest::newRow("with PTZ")
        << R"({"onvif":{"device":"http://h/onvif/device_service","profile":"p1","ptz":"http://h/ptz"}})"
        << "http://h/onvif/device_service|p1|http://h/ptz";
    QTest::newRow("without PTZ") << R"({"onvif":{"device":"http://h/d","profile":"p1"}})"
                                 << "http://h/d|p1|";
    QTest::newRow("not an object") << R"({"onvif":"http://h/d"})"
                                   << "none";
    QTest::newRow("no device") << R"({"onvif":{"profile":"p1","ptz":"http://h/ptz"}})"
                               << "none";
    QTest::newRow("members of the wrong kind")
        << R"({"onvif":{"device":"http://h/d","profile":7,"ptz":["x"]}})"
        << "http://h/d||";
}

void TestCameraConfig::onvif_link()
{
    QFETCH(QString, record);
    QFETCH(QString, link);
    const CameraConfig parsed = CameraConfig::parse(record.toStdString());
    const std::optional<OnvifLink> read = record_onvif_link(parsed);
    QCOMPARE(read ? QString::fromStdString(read->device + "|" + read->profile + "|" + read->ptz)
                  : QStringLiteral("none"),
             link);
    if (!read)
        return;
    // Written back in the same form, after the members before it.
    CameraConfig written = CameraConfig::parse(R"({"name":"Gate","ip":"h"})");
    set_record_onvif_link(written, *read);
    QCOMPARE(record_onvif_link(written)->ptz, read->ptz);
    QCOMPARE(written.begin().key(), std::string("name"));
    QCOMPARE(written.contains("onvif") && written["onvif"].contains("ptz"), !read->ptz.empty());
    CameraConfig expected = {{"device", read->device}, {"profile", read->profile}};
    if (!read->ptz.empty())
        expected["ptz"] = read->ptz;
    QCOMPARE(written["onvif"].dump(), expected.dump());
}

#include "test_cameraconfig.moc"
