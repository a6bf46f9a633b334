#include "core/cameralistfile.h"
#include "core/cameralistmerge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestCameraListFile : public QObject
{
    Q_OBJECT

private slots:
    void merge_outside_change_data();
    void merge_outside_change();
    void exact_text_form();
    void empty_list();
    void write_replaces_whole_file();
    void write_failure_keeps_previous_file();
    void unparsable_file_is_kept_before_the_first_save_data();
    void unparsable_file_is_kept_before_the_first_save();
    void unread_tail_follows_the_cameras();
    void deep_unread_tail_keeps_its_size();
    void full_disk_keeps_the_previous_file();
};

namespace
{

QByteArray read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

void TestCameraListFile::merge_outside_change_data()
{
    // Cameras by their "ip" alone; "*" marks a record that holds its password.
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("ours");
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<QString>("merged");
    QTest::newRow("they added, we did nothing") << "a b"
                                                << "a* b"
                                                << "a b c"
                                                << "a* b c";
    QTest::newRow("they added, we added") << "a b"
                                          << "a b d"
                                          << "a b c"
                                          << "a b c d";
    QTest::newRow("they removed, we added") << "a b"
                                            << "a b d"
                                            << "a"
                                            << "a d";
    QTest::newRow("we removed, they added") << "a b"
                                            << "a"
                                            << "a b c"
                                            << "a c";
    QTest::newRow("both removed the same") << "a b"
                                           << "a"
                                           << "a"
                                           << "a";
    QTest::newRow("they reordered") << "a b c"
                                    << "a* b c"
                                    << "c a b"
                                    << "c a* b";
    QTest::newRow("we edited b to e in place") << "a b c"
                                               << "a e c"
                                               << "a b c x"
                                               << "a e c x";
    QTest::newRow("we edited a camera they removed") << "a b"
                                                     << "a e"
                                                     << "a"
                                                     << "a e";
    QTest::newRow("same camera twice, they removed one") << "a a"
                                                         << "a a"
                                                         << "a"
                                                         << "a";
    QTest::newRow("nothing left of ours") << "a b"
                                          << "a b"
                                          << ""
                                          << "";
}

void TestCameraListFile::merge_outside_change()
{
    QFETCH(QString, base);
    QFETCH(QString, ours);
    QFETCH(QString, theirs);
    QFETCH(QString, merged);
    auto records = [](const QString& list) {
        std::vector<CameraConfig> out;
        for (const QString& name : list.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            CameraConfig record = {{"ip", QString(name).remove(QLatin1Char('*')).toStdString()},
                                   {"password", ""}};
            if (name.endsWith(QLatin1Char('*')))
                record["password"] = "secret";
            out.push_back(record);
        }
        return out;
    };
    QStringList result;
    for (const CameraConfig& record :
         merge_camera_lists(records(base), records(ours), records(theirs)))
        result << QString::fromStdString(record["ip"].get<std::string>()) +
                      (record["password"] == "secret" ? QStringLiteral("*") : QString());
    QCOMPARE(result.join(QLatin1Char(' ')), merged);
}

void TestCameraListFile::exact_text_form()
{
    CameraConfig by_hand = CameraConfig::object();
    by_hand["protocol"] = "rtsp";
    by_hand["user"] = "admin";
    by_hand["password"] = "s\xc3\xa9"
                          "cret";    // "sécret"
    by_hand["ip"] = "cam\xc3\xa9ra"; // "caméra"
    by_hand["port"] = 554;
    by_hand["stream_path"] = "/live";
    by_hand["resolution"] = {1280, 720};
    by_hand["url"] = build_url(by_hand);

    CameraConfig odd = CameraConfig::object();
    odd["protocol"] = "rtsp";
    odd["note"] = "q\"b\\s/c\x01\x7f\b\f\n\r\t \xf0\x9f\x98\x80"; // ends in U+1F600
    odd["ip"] = "h";
    odd["ratio"] = 0.1;
    odd["flags"] = {true, false, nullptr};
    odd["extra"] = CameraConfig::object();
    odd["streams"] = CameraConfig::array();
    odd["resolution"] = {640, 480};
    odd["url"] = "rtsp://h:554/";

    CameraConfig discovered = CameraConfig::object();
    discovered["ip"] = "10.0.0.7";
    discovered["streams"] = {{{"path", "Streaming/Channels/101"}, {"label", "Hikvision"}}};
    discovered["password"] = "";

    const std::string expected = R"([
  {
    "protocol": "rtsp",
    "user": "admin",
    "password": "",
    "ip": "cam\u00e9ra",
    "port": 554,
    "stream_path": "/live",
    "resolution": [
      1280,
      720
    ],
    "url": "rtsp://cam\u00e9ra:554/live"
  },
  {
    "protocol": "rtsp",
    "note": "q\"b\\s/c\u0001\u007f\b\f\n\r\t \ud83d\ude00",
    "ip": "h",
    "ratio": 0.1,
    "flags": [
      true,
      false,
      null
    ],
    "extra": {},
    "streams": [],
    "resolution": [
      640,
      480
    ],
    "url": "rtsp://h:554/"
  },
  {
    "ip": "10.0.0.7",
    "streams": [
      {
        "path": "Streaming/Channels/101",
        "label": "Hikvision"
      }
    ],
    "password": ""
  }
])";
    const std::string text = CameraListFile::render({&by_hand, &odd, &discovered});
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
    // The records themselves keep their secrets in memory.
    QCOMPARE(by_hand["password"].get<std::string>(), std::string("s\xc3\xa9"
                                                                 "cret"));
}

void TestCameraListFile::empty_list()
{
    QCOMPARE(CameraListFile::render({}), std::string("[]"));
}

void TestCameraListFile::write_replaces_whole_file()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cameras.json"));
    write_all(path, "old content that is much longer than the new one");
    CameraListFile file(path);
    std::string error;
    QVERIFY(file.write("[]", &error));
    QCOMPARE(read_all(path), QByteArray("[]"));
}

void TestCameraListFile::write_failure_keeps_previous_file()
{
    QTemporaryDir dir;
    // A directory standing where the file should go cannot be replaced.
    const QString path = dir.filePath(QStringLiteral("cameras.json"));
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    CameraListFile file(path);
    std::string error;
    QVERIFY(!file.write("[]", &error));
    QVERIFY(!error.empty());
    QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
}

void TestCameraListFile::unparsable_file_is_kept_before_the_first_save_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("invalid JSON") << QByteArray("[{\"ip\": \"a\",");
    QTest::newRow("not an array") << QByteArray("{\"ip\": \"a\"}");
    // Nesting far beyond any camera list fails the load without a crash.
    QTest::newRow("nested 65 deep") << QByteArray(65, '[') + QByteArray(65, ']');
    QTest::newRow("nested 100,000 deep") << QByteArray(100000, '[') + QByteArray(100000, ']');
    QTest::newRow("deep inside a record")
        << QByteArray(R"([{"ip": "a", "x": )") + QByteArray(70, '[') + QByteArray(70, ']') + "}]";
}

void TestCameraListFile::unparsable_file_is_kept_before_the_first_save()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cameras.json"));
    write_all(path, content);

    CameraListFile file(path);
    const CameraListFile::ReadResult result = file.read();
    QVERIFY(result.exists);
    QVERIFY(!result.error.empty());
    QVERIFY(result.elements.empty());
    QCOMPARE(read_all(path), content); // reading never writes

    std::string error;
    QVERIFY(file.write("[]", &error));
    QCOMPARE(read_all(path), QByteArray("[]"));
    QCOMPARE(read_all(file.kept_original_path()), content);

    // Later saves do not touch the kept copy again.
    QVERIFY(file.write("[ ]", &error));
    QCOMPARE(read_all(file.kept_original_path()), content);
    QVERIFY(!QFile::exists(file.kept_original_path() + QStringLiteral(".1")));
}

void TestCameraListFile::unread_tail_follows_the_cameras()
{
    CameraConfig camera = {{"ip", "a"}};
    CameraListFile file(QStringLiteral("unused"));
    file.keep_unread(CameraConfig::parse(R"([7, {"ip": "b"}])"));
    const std::string text = CameraListFile::render({&camera}, file.unread_tail());
    const CameraConfig expected = CameraConfig::parse(R"([{"ip":"a"}, 7, {"ip":"b"}])");
    QVERIFY(CameraConfig::parse(text) == expected);
}

void TestCameraListFile::deep_unread_tail_keeps_its_size()
{
    // The deepest a list may be, as an unread element, many times over.
    const QByteArray nested = QByteArray(CameraListFile::MAX_NESTING_DEPTH - 1, '[') +
                              QByteArray(CameraListFile::MAX_NESTING_DEPTH - 1, ']');
    QByteArray content = "[7";
    for (int i = 0; i < 200; ++i)
        content += "," + nested;
    content += "]";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cameras.json"));
    write_all(path, content);
    CameraListFile file(path);
    CameraListFile::ReadResult result = file.read();
    QCOMPARE(result.error, std::string());
    file.keep_unread(result.elements);
    CameraConfig camera = {{"ip", "a"}};
    const std::string text = CameraListFile::render({&camera}, file.unread_tail());
    QVERIFY2(text.size() < std::size_t(content.size()) * 2, std::to_string(text.size()).c_str());
    CameraConfig expected = CameraConfig::array({camera});
    for (const auto& element : result.elements)
        expected.push_back(element);
    QVERIFY(CameraConfig::parse(text) == expected);
    // With no cameras before it, the tail alone is still one valid array.
    QVERIFY(CameraConfig::parse(CameraListFile::render({}, file.unread_tail())) == result.elements);
}

void TestCameraListFile::full_disk_keeps_the_previous_file()
{
    // A 64 KiB file system holding the list, then filled up.
    QTemporaryDir dir;
    QProcess mount;
    mount.start(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k", "tmpfs", dir.path()});
    if (!mount.waitForFinished(10000) || mount.exitCode() != 0)
        QSKIP("a small tmpfs cannot be mounted here (it needs root)");
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{dir.path()};

    const QString path = dir.filePath(QStringLiteral("cameras.json"));
    const QByteArray old_list = R"([{"ip": "10.0.0.1"}])";
    write_all(path, old_list);
    QFile filler(dir.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    filler.close();

    CameraListFile file(path);
    std::string error;
    const std::string text = "[" + std::string(3000, ' ') + "]"; // within the write buffer
    QVERIFY(!file.write(text, &error));
    QVERIFY(!error.empty());
    QCOMPARE(read_all(path), old_list);
}

QTEST_APPLESS_MAIN(TestCameraListFile)
#include "test_cameralistfile.moc"
