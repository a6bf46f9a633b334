/*
 * Checks what the main window does when the secret store cannot be reached: cameras load and stay
 * usable, no password from the store's side is written to the camera file, and the user learns of
 * the loss once. One test saves twice in a running window; the other closes a window, reads its
 * output and opens a second one in the same HOME to find the message carried over.
 */
#include "core/configpaths.h"
#include "gui/mainwindow.h"
#include "secrets/secretpasswordstore.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"

#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

// Run with a session bus address where nothing listens, and with no session
// bus at all.
class TestPasswordStoreUnavailable : public QObject
{
    Q_OBJECT

private slots:
    void list_is_saved_without_passwords_and_user_told_once();
    void close_names_the_passwords_lost();
};

void TestPasswordStoreUnavailable::list_is_saved_without_passwords_and_user_told_once()
{
    TemporaryHome home;
    QVERIFY(home.ready());
    // Only the second camera has a password to lose. Neither gives a port or stream path, so its
    // URL ends in ":554/".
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
    // QTRY_COMPARE stops at the first match, so this wait gives a second box from the second save
    // time to show up.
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

void TestPasswordStoreUnavailable::close_names_the_passwords_lost()
{
    // This HOME outlives both windows, because the second start reads what the first one left
    // there.
    TemporaryHome home;
    QVERIFY(home.ready());
    write_all(config_paths::cameras_json(),
              R"([{"name": "Gate", "user": "v", "password": "pw", "ip": "k"}])");
    OutputCapture out;
    {
        ModalHandler boxes;
        MainWindow window(std::make_unique<SecretPasswordStore>());
        // The spy is connected before the close so that a signal sent during close() itself is
        // counted too.
        QSignalSpy finished(&window, &MainWindow::close_finished);
        window.show();
        // The store fails at once, maybe before the close asks it: the
        // loss is told all the same, never silently dropped.
        window.close();
        QVERIFY(!window.isVisible());
        // wait() only notices a new signal, so one that has already come is checked first.
        QVERIFY(!finished.isEmpty() || finished.wait(15000));
        // During a close the loss goes to the output, not to a box that would hold the close up.
        QCOMPARE(boxes.seen, QStringList());
    }
    const QString printed = QString::fromUtf8(out.finish());
    // The match stops at the opening parenthesis because the reason after it can differ with how
    // the bus is missing.
    QVERIFY2(printed.contains(QStringLiteral(
                 "The desktop's secret store could not keep the password of Gate (")),
             qPrintable(printed));
    QVERIFY2(printed.contains(QStringLiteral("; type it again with Edit at the next start.")),
             qPrintable(printed));
    QVERIFY(!printed.contains(QStringLiteral("pw")));
    QVERIFY(!read_all(config_paths::cameras_json()).contains("\"pw\""));
    // The next start says it in its status bar.
    MainWindow next(std::make_unique<SecretPasswordStore>());
    QVERIFY2(next.status()->currentMessage().contains(QStringLiteral("the password of Gate")),
             qPrintable(next.status()->currentMessage()));
}

QTEST_MAIN(TestPasswordStoreUnavailable)
#include "test_passwordstore_unavailable.moc"
