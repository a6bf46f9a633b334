/*
 * Gives a test its surroundings: file contents, an unused port, a locked keyring collection, a
 * private HOME and answers to modal widgets. TemporaryHome and ModalHandler work by lifetime: one
 * swaps HOME until it is destroyed, the other polls with a timer for as long as it exists.
 */
#include "fixtures.h"

#include "core/configpaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QTcpServer>
#include <QTest>

QByteArray read_all(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened and an empty one give the same result.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool wait_until_still(const std::function<int()>& count, int limit_ms)
{
    QElapsedTimer timer;
    timer.start();
    int seen = count();
    while (timer.elapsed() < limit_ms) {
        // Two equal counts 400 ms apart are enough: 10, 14, 14 returns true after the second wait.
        // The limit is checked before each wait, so a call can overrun it by one wait.
        QTest::qWait(400); // more than ten frame intervals of the test streams
        const int now = count();
        if (now == seen)
            return true;
        seen = now;
    }
    return false;
}

bool lock_secret_collection(const QString& object_path)
{
    QProcess lock;
    lock.start(QStringLiteral("dbus-send"),
               {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                "array:objpath:" + object_path});
    return lock.waitForFinished(10000) && lock.exitStatus() == QProcess::NormalExit &&
           lock.exitCode() == 0;
}

quint16 closed_port()
{
    QTcpServer probe;
    // The system picks the port, and it is free again once `probe` is destroyed on return; nothing
    // reserves it afterwards.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

TemporaryHome::TemporaryHome() : _old_home(qgetenv("HOME"))
{
    // HOME changes first, so that ensure_config_dir() runs under the new one.
    qputenv("HOME", QFile::encodeName(_dir.path()));
    QString error;
    _ready = _dir.isValid() && config_paths::ensure_config_dir(&error);
}

TemporaryHome::~TemporaryHome()
{
    qputenv("HOME", _old_home);
}

ModalHandler::ModalHandler(std::function<void(QWidget*)> handle) : _handle(std::move(handle))
{
    // A modal's exec() runs its own event loop, which still delivers this timer, so the handler
    // works while the test is blocked in exec().
    connect(&_timer, &QTimer::timeout, this, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // A modal still open at the next tick is handled again. Without `_handle`, modals other
        // than message boxes stay open.
        if (_handle) {
            _handle(modal);
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->windowTitle() + QStringLiteral(" | ") + box->text();
            box->done(QMessageBox::Ok);
        }
    });
    _timer.start(20);
}
