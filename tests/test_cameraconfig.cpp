#include "core/cameraconfig.h"

#include <QTest>

class TestCameraConfig : public QObject
{
    Q_OBJECT

private slots:
    void build_url_data();
    void build_url();
    void build_stream_url_data();
    void build_stream_url();
    void percent_decode_data();
    void percent_decode();
    void fields_from_url_data();
    void fields_from_url();
    void check_camera_record_data();
    void check_camera_record();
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

QTEST_APPLESS_MAIN(TestCameraConfig)
#include "test_cameraconfig.moc"
