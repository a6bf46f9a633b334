/*
 * Runs the test server as a child process and turns its output lines into lists a test can query.
 * The constructor blocks until a "PORT " line arrives. After that, output is read only when a
 * query calls read_events(), which sorts complete lines by their first word. The lists only grow,
 * so each query answers for the whole run so far.
 */
#include "rtspserverprocess.h"

#include <QDeadlineTimer>

RtspServerProcess::RtspServerProcess(const QStringList& arguments)
{
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(QStringLiteral(RTSP_TEST_SERVER), arguments);
    if (!_process.waitForStarted(5000)) {
        _error = _process.errorString();
        return;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Buffered lines are checked first, because waitForReadyRead() waits for new data only. It
        // also returns false when the process ends, which leaves the loop early.
        if (!_process.canReadLine() && !_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (_process.canReadLine()) {
            const QByteArray line = _process.readLine().trimmed();
            if (line.startsWith("PORT ")) {
                _port = line.mid(5).toInt();
                return;
            }
        }
    }
    _error = QStringLiteral("the RTSP test server did not report its port");
}

RtspServerProcess::~RtspServerProcess()
{
    if (_process.state() == QProcess::NotRunning)
        return;
    // End of input comes first; a process still running 3 seconds later is killed.
    _process.closeWriteChannel();
    if (!_process.waitForFinished(3000)) {
        _process.kill();
        _process.waitForFinished(3000);
    }
}

QString RtspServerProcess::url(const QString& mount, const QString& credentials) const
{
    return QStringLiteral("rtsp://") + credentials + QStringLiteral("127.0.0.1:") +
           QString::number(_port) + mount;
}

void RtspServerProcess::read_events()
{
    // A zero timeout takes in pending output without blocking; no event loop is needed.
    _process.waitForReadyRead(0);
    while (_process.canReadLine()) {
        const QByteArray line = _process.readLine().trimmed();
        if (line == "PLAY" || line == "TEARDOWN")
            _events << QString::fromLatin1(line);
        else if (line.startsWith("USER-AGENT "))
            _user_agents << QString::fromUtf8(line.mid(11));
        else if (line.startsWith("SETUP "))
            _setups << QString::fromUtf8(line.mid(6));
        else if (line.startsWith("FLASH "))
            _flashes << line.mid(6).toLongLong();
    }
}

int RtspServerProcess::count(const QByteArray& event)
{
    read_events();
    return int(_events.count(QString::fromLatin1(event)));
}

QList<qint64> RtspServerProcess::flashes()
{
    read_events();
    return _flashes;
}

QStringList RtspServerProcess::setups()
{
    read_events();
    return _setups;
}

QStringList RtspServerProcess::user_agents()
{
    read_events();
    return _user_agents;
}
