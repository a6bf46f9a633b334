#include "core/configpaths.h"
#include "gui/mainwindow.h"
#include "secrets/secretpasswordstore.h"
#include "support/fixtures.h"
#include "support/outputcapture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace
{

QString stored_password(const QString& ip)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {"lookup", "ip", ip, "port", "554", "user", "admin"});
    if (!tool.waitForFinished(10000))
        return QStringLiteral("<secret-tool did not finish>");
    return QString::fromUtf8(tool.readAllStandardOutput());
}

CameraConfig camera(const char* ip)
{
    return {{"protocol", "rtsp"}, {"user", "admin"}, {"password", "pa/ss#1"},
            {"ip", ip},           {"port", 554},     {"stream_path", "live"}};
}

// The longest the window's thread went without handling its events.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        _since.start();
        connect(&_timer, &QTimer::timeout, this,
                [this] { longest_ms = std::max(longest_ms, _since.restart()); });
        _timer.start(10);
    }
    qint64 longest_ms = 0;

private:
    QTimer _timer;
    QElapsedTimer _since;
};

} // namespace

// The first passwords of a new account, or of a locked keyring: the desktop
// asks the user before it keeps them (run_with_new_keyring.sh answers after
// VELMORA_PROMPT_DELAY_MS, with VELMORA_PROMPT_ANSWER "ok" or "cancel").
class TestKeyringPrompt : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void close_waits_for_the_prompt_or_names_what_was_lost();
    void window_answers_while_the_desktop_asks();
    void password_unread_at_start_is_not_removed();

private:
    int _delay_ms = 0;
    bool _accept = true;
    std::unique_ptr<TemporaryHome> _home;
};

void TestKeyringPrompt::initTestCase()
{
    const QByteArray answer = qgetenv("VELMORA_PROMPT_ANSWER");
    if (answer.isEmpty())
        QSKIP("run through tests/support/run_with_new_keyring.sh");
    _delay_ms = qEnvironmentVariableIntValue("VELMORA_PROMPT_DELAY_MS");
    _accept = answer == "ok";
}

void TestKeyringPrompt::init()
{
    // A keyring made by a test before is locked again: the next password
    // then waits for the prompt to unlock it.
    // (The first test has no keyring yet to lock.)
    lock_secret_collection(QStringLiteral("/org/freedesktop/secrets/aliases/default"));
    _home.reset();
    _home = std::make_unique<TemporaryHome>();
    QVERIFY(_home->ready());
}

void TestKeyringPrompt::close_waits_for_the_prompt_or_names_what_was_lost()
{
    ModalHandler boxes;
    MainWindow window(std::make_unique<SecretPasswordStore>());
    QSignalSpy finished(&window, &MainWindow::close_finished);
    window.show();
    QElapsedTimer prompt;
    prompt.start();
    window._create_camera_from_settings(camera("10.1.1.1"));
    OutputCapture output;
    window.close();
    // The window leaves the screen at once; the close waits for the
    // desktop's keyring a bounded while.
    QVERIFY(!window.isVisible());
    QVERIFY(finished.wait(_delay_ms + 30000) || !finished.isEmpty());
    const qint64 waited = prompt.elapsed();
    const QString said = QString::fromUtf8(output.finish());
    qInfo("the close ended %lld ms after the prompt opened", waited);
    const qint64 bound = MainWindow::PASSWORD_CLOSE_WAIT.count();
    QCOMPARE(boxes.seen, QStringList()); // the window is gone: no box holds the way out
    const QString settings = QString::fromUtf8(read_all(config_paths::window_settings_file()));
    if (_accept && _delay_ms < bound) {
        QVERIFY(waited >= _delay_ms);
        QCOMPARE(stored_password(QStringLiteral("10.1.1.1")), QStringLiteral("pa/ss#1"));
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QVERIFY(!settings.contains(QLatin1String("passwords_lost")));
        return;
    }
    const QString lost =
        _accept ? QStringLiteral("The desktop's keyring did not answer in time, so the password "
                                 "of 10.1.1.1 was not kept")
                : QStringLiteral("The desktop's keyring was not unlocked, so the password of "
                                 "10.1.1.1 was not kept");
    // Ended by the bound, or as soon as the prompt was dismissed.
    QVERIFY(waited < (_accept ? bound + 5000 : _delay_ms + 5000));
    QVERIFY2(said.contains(lost + QStringLiteral("; type it again with Edit at the next start.")),
             qPrintable(said));
    QVERIFY(!said.contains(QLatin1String("/org/freedesktop")));
    QVERIFY(!said.contains(QLatin1String("pa/ss#1")));
    QCOMPARE(stored_password(QStringLiteral("10.1.1.1")), QString());
    // The prompt left open was dismissed with the close; nothing waits.
    // The next start says it once.
    MainWindow next(std::make_unique<SecretPasswordStore>());
    QVERIFY2(next.status()->currentMessage().startsWith(lost),
             qPrintable(next.status()->currentMessage()));
}

void TestKeyringPrompt::window_answers_while_the_desktop_asks()
{
    if (!_accept)
        QSKIP("with a dismissed prompt nothing is kept: the close's test shows what is said");
    ModalHandler boxes;
    MainWindow window(std::make_unique<SecretPasswordStore>());
    window.show();
    Heartbeat heartbeat;
    QElapsedTimer prompt;
    prompt.start();
    window._create_camera_from_settings(camera("10.2.2.2"));
    window._create_camera_from_settings(camera("10.3.3.3"));
    QTRY_COMPARE_WITH_TIMEOUT(stored_password(QStringLiteral("10.3.3.3")),
                              QStringLiteral("pa/ss#1"), _delay_ms + 30000);
    QCOMPARE(stored_password(QStringLiteral("10.2.2.2")), QStringLiteral("pa/ss#1"));
    qInfo("kept %lld ms after the first save; the window's longest pause: %lld ms",
          prompt.elapsed(), heartbeat.longest_ms);
    QVERIFY(prompt.elapsed() >= _delay_ms);
    // It handled its events throughout (a blocked window would have paused
    // for the whole prompt).
    QVERIFY2(heartbeat.longest_ms < std::min(1000, _delay_ms / 2),
             qPrintable(QString::number(heartbeat.longest_ms)));
    QCOMPARE(boxes.seen, QStringList());
}

void TestKeyringPrompt::password_unread_at_start_is_not_removed()
{
    if (!_accept || _delay_ms > 10000)
        QSKIP("the run with the short accepted prompt shows it");
    {
        MainWindow window(std::make_unique<SecretPasswordStore>());
        QSignalSpy finished(&window, &MainWindow::close_finished);
        window._create_camera_from_settings(camera("10.4.4.4"));
        window.close();
        QVERIFY(finished.wait(_delay_ms + 30000) || !finished.isEmpty());
    }
    QCOMPARE(stored_password(QStringLiteral("10.4.4.4")), QStringLiteral("pa/ss#1"));

    // The keyring is locked at the next start: the camera loads without its
    // password, the window says why, and the desktop is asked to unlock the
    // keyring in the background; the password is filled in once it is.
    QVERIFY(lock_secret_collection(QStringLiteral("/org/freedesktop/secrets/aliases/default")));
    ModalHandler boxes;
    MainWindow window(std::make_unique<SecretPasswordStore>());
    window.show();
    const CameraEntry& waiting = *window.cameras()[0];
    QCOMPARE(record_text(waiting.settings, "password", "?"), std::string());
    QVERIFY2(window.status()->currentMessage().startsWith(
                 QStringLiteral("The desktop's keyring is locked")),
             qPrintable(window.status()->currentMessage()));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(record_text(waiting.settings, "password", "")),
                              QStringLiteral("pa/ss#1"), _delay_ms + 30000);
    QCOMPARE(boxes.seen, QStringList());
    // A save keeps what the store holds.
    window._create_camera_from_settings(camera("10.5.5.5"));
    QTRY_COMPARE_WITH_TIMEOUT(stored_password(QStringLiteral("10.5.5.5")),
                              QStringLiteral("pa/ss#1"), _delay_ms + 30000);
    QCOMPARE(stored_password(QStringLiteral("10.4.4.4")), QStringLiteral("pa/ss#1"));
}

QTEST_MAIN(TestKeyringPrompt)
#include "test_keyringprompt.moc"
