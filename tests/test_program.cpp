#include "support/fixtures.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace
{

// Whether process `pid` has a handler of its own for `signal_number`.
bool catches(qint64 pid, int signal_number)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal_number - 1)) & 1;
    return false;
}

} // namespace

// The program itself, as a desktop session starts and ends it.
class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void termination_closes_like_the_close_button_data();
    void termination_closes_like_the_close_button();
};

void TestProgram::termination_closes_like_the_close_button_data()
{
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGTERM (logout, shutdown)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
}

void TestProgram::termination_closes_like_the_close_button()
{
    QFETCH(int, signal_number);
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".velmora")));
    const QString list = home.path() + QStringLiteral("/.velmora/cameras.json");
    // A list in a form of its own: the close writes it in the program's form.
    const QByteArray written = R"([{"ip":"127.0.0.1","port":1,"stream_path":"live"}])";
    QVERIFY(write_all(list, written));

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No secret store: the program tells so in a box, which the signal must
    // not be held up by.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/velmora-bus"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(VELMORA_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signal_number), 20000);

    ::kill(pid_t(program.processId()), signal_number);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray saved = read_all(list);
    QVERIFY2(saved != written && saved.contains("\"127.0.0.1\""), saved.constData());
}

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
