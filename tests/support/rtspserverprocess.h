#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Runs the RTSP test server on a free port of 127.0.0.1 for one test.
class RtspServerProcess
{
public:
    // `arguments` as the server takes them, e.g. {"--mount", "/hd=1280x720"}.
    explicit RtspServerProcess(const QStringList& arguments);
    ~RtspServerProcess();

    bool started() const { return _port > 0; }
    int port() const { return _port; }
    QString error() const { return _error; }
    // "rtsp://{credentials}127.0.0.1:{port}{mount}"
    QString url(const QString& mount, const QString& credentials = {}) const;
    // How often the server has printed `event` ("PLAY", "TEARDOWN") so far.
    int count(const QByteArray& event);
    // The clients' names it saw ("USER-AGENT" lines), in order.
    QStringList user_agents();
    // The tracks clients set up, each by its address ("SETUP" lines), in order.
    QStringList setups();
    // The moments of the white pictures of a "+click" mount ("FLASH" lines),
    // in microseconds of the monotonic clock.
    QList<qint64> flashes();

private:
    QProcess _process;
    int _port = 0;
    QString _error;
    void read_events();
    QStringList _events;
    QStringList _user_agents;
    QStringList _setups;
    QList<qint64> _flashes;
};
