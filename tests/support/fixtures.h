#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

class QWidget;

QByteArray read_all(const QString& path);
bool write_all(const QString& path, const QByteArray& bytes);

// Waits until `count` (frames a worker has read) stops growing: after a
// stream stalls, frames already buffered still arrive before reads block.
// False when it still grows after `limit_ms`.
bool wait_until_still(const std::function<int()>& count, int limit_ms = 20000);

// Locks the secret store's collection at `object_path` (as a desktop does
// when the screen locks), through the session bus; false when it refused.
bool lock_secret_collection(const QString& object_path);

// A TCP port on 127.0.0.1 where nothing listens.
quint16 closed_port();

// A fresh HOME with its ".velmora" for one test; the old HOME comes back after.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    bool ready() const { return _ready; }
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    QByteArray _old_home;
    bool _ready = false;
};

// Handles every modal widget that opens while it lives: `handle` gets it and
// must end it. By default message boxes are answered with OK and noted in
// `seen` as "{title} | {text}".
class ModalHandler : public QObject
{
public:
    explicit ModalHandler(std::function<void(QWidget*)> handle = {});
    QStringList seen;

private:
    QTimer _timer;
    std::function<void(QWidget*)> _handle;
};
