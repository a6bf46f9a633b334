#include "app/singleinstance.h"

#include <QCryptographicHash>
#include <QLocalSocket>

namespace
{

constexpr int ANSWER_WAIT_MS = 2000;
const QByteArray ACTIVATE = "activate\n";

} // namespace

SingleInstance::SingleInstance(const QString& config_dir, QObject* parent)
    : QObject(parent), _lock(config_dir + QStringLiteral("/instance.lock")),
      // A short name of the folder: a socket path is limited in length.
      _name(QStringLiteral("velmora-") +
            QString::fromLatin1(QCryptographicHash::hash(config_dir.toUtf8(),
                                                         QCryptographicHash::Sha256)
                                    .toHex()
                                    .left(16)))
{
    // A lock left by a copy that died is taken over (its process is gone).
    _lock.setStaleLockTime(0);
    connect(&_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = _server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().contains(ACTIVATE.trimmed()))
                    emit activation_requested();
                peer->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::claim()
{
    if (_lock.tryLock(0)) {
        // A socket left by a copy that died would refuse the name.
        QLocalServer::removeServer(_name);
        _server.setSocketOptions(QLocalServer::UserAccessOption);
        _server.listen(_name);
        return true;
    }
    QLocalSocket running;
    running.connectToServer(_name);
    if (running.waitForConnected(ANSWER_WAIT_MS)) {
        running.write(ACTIVATE);
        running.waitForBytesWritten(ANSWER_WAIT_MS);
        running.waitForDisconnected(ANSWER_WAIT_MS);
    }
    return false;
}
