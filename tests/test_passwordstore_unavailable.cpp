#include "core/configpaths.h"
#include "gui/mainwindow.h"
#include "secrets/secretpasswordstore.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"

#include <QTest>

// Run with a session bus address where nothing listens.
class TestPasswordStoreUnavailable : public QObject
{
    Q_OBJECT

private slots:
    void list_is_saved_without_passwords_and_user_told_once();
};

void TestPasswordStoreUnavailable::list_is_saved_without_passwords_and_user_told_once()
{
    TemporaryHome home;
    QVERIFY(home.ready());
    write_all(
        config_paths::cameras_json(),
        R"([{"user": "u", "password": "", "ip": "h"}, {"user": "v", "password": "pw", "ip": "k"}])");
    OutputCapture out;
    ModalHandler boxes;
    MainWindow window(std::make_unique<SecretPasswordStore>());
    QCOMPARE(window.cameras().size(), std::size_t(2));
    QCOMPARE(window.cameras()[1]->settings["url"].get<std::string>(),
             std::string("rtsp://v:pw@k:554/"));
    window.save_cameras();
    window.save_cameras();
    QTRY_COMPARE(boxes.seen.size(), 1);
    QTest::qWait(100);
    QCOMPARE(boxes.seen.size(), 1);
    QVERIFY(!boxes.seen[0].contains(QStringLiteral("pw")));

    const QByteArray file = read_all(config_paths::cameras_json());
    QVERIFY(file.contains("\"k\""));
    QVERIFY(!file.contains("\"pw\""));
    // The password stays in memory for this run.
    QCOMPARE(window.cameras()[1]->settings["password"].get<std::string>(), std::string("pw"));
    const QByteArray printed = out.finish();
    QCOMPARE(printed.count("Password store unavailable: "), 1);
}

QTEST_MAIN(TestPasswordStoreUnavailable)
#include "test_passwordstore_unavailable.moc"
