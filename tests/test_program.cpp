#include "core/configpaths.h"
#include "support/fixtures.h"
#include "support/rtspserverprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <QRegularExpression>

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
    void second_start_brings_the_first_to_the_front();
    void options_touch_nothing_on_disk_data();
    void options_touch_nothing_on_disk();
    void unusable_configuration_folder_is_named_with_its_reason();
    void print_rates_counts_the_pictures_shown();

private:
    // The program with HOME at `home`, headless and without a secret store.
    static void start(QProcess& program, const QString& home, const QStringList& arguments = {});
};

void TestProgram::start(QProcess& program, const QString& home, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No secret store: the program tells so in a box, which nothing here
    // must be held up by.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/velmora-bus"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(VELMORA_PROGRAM), arguments);
}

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
    start(program, home.path());
    QVERIFY(program.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signal_number), 20000);

    ::kill(pid_t(program.processId()), signal_number);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray saved = read_all(list);
    QVERIFY2(saved != written && saved.contains("\"127.0.0.1\""), saved.constData());
}

void TestProgram::second_start_brings_the_first_to_the_front()
{
    QTemporaryDir home;
    QProcess first;
    start(first, home.path());
    QVERIFY(first.waitForStarted(10000));
    // Ready once it takes termination signals: its window is up by then.
    QTRY_VERIFY_WITH_TIMEOUT(catches(first.processId(), SIGTERM), 20000);

    // The second copy with the same HOME hands over to the first and ends.
    QProcess second;
    start(second, home.path());
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // Another user's (another HOME's) copy is a copy of its own.
    QTemporaryDir other_home;
    QProcess other;
    start(other, other_home.path());
    QVERIFY(other.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(catches(other.processId(), SIGTERM), 20000);
    for (QProcess* program : {&first, &other}) {
        ::kill(pid_t(program->processId()), SIGTERM);
        QVERIFY(program->waitForFinished(20000));
        QCOMPARE(program->exitCode(), 0);
    }

    // A copy that died leaves its lock behind; the next start takes over.
    QProcess crashed;
    start(crashed, home.path());
    QVERIFY(crashed.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(catches(crashed.processId(), SIGTERM), 20000);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(10000));
    QProcess next;
    start(next, home.path());
    QVERIFY(next.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(catches(next.processId(), SIGTERM), 20000);
    ::kill(pid_t(next.processId()), SIGTERM);
    QVERIFY(next.waitForFinished(20000));
}

void TestProgram::options_touch_nothing_on_disk_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("--help") << "--help" << true;
    QTest::newRow("--version") << "--version" << true;
    QTest::newRow("refused option") << "--no-such-option" << false;
}

void TestProgram::options_touch_nothing_on_disk()
{
    QFETCH(QString, option);
    QFETCH(bool, accepted);
    QTemporaryDir home;
    QProcess program;
    start(program, home.path(), {option});
    program.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode() == 0, accepted);
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.velmora")));
}

void TestProgram::unusable_configuration_folder_is_named_with_its_reason()
{
    // A HOME that is a file: no folder can be made in it.
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    QVERIFY(write_all(home, "not a folder"));
    TemporaryHome restore; // HOME comes back after the test
    qputenv("HOME", QFile::encodeName(home));
    QString error;
    QVERIFY(!config_paths::ensure_config_dir(&error));
    QVERIFY2(error.contains(home + QStringLiteral("/.velmora")), qPrintable(error));
    QVERIFY2(error.endsWith(QStringLiteral("Not a directory")), qPrintable(error));
}

void TestProgram::print_rates_counts_the_pictures_shown()
{
    // Two cameras that played at the last close start with the window; the
    // rates the program prints count what their views were handed.
    RtspServerProcess server({"--mount", "/live=320x240@25"});
    QVERIFY2(server.started(), qPrintable(server.error()));
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".velmora")));
    const QByteArray camera = QStringLiteral(R"({"ip":"127.0.0.1","port":%1,"stream_path":"live"})")
                                  .arg(server.port())
                                  .toUtf8();
    QVERIFY(write_all(home.path() + QStringLiteral("/.velmora/cameras.json"),
                      "[" + camera + "," + camera + "]"));
    QVERIFY(write_all(home.path() + QStringLiteral("/.velmora/window.json"),
                      R"({"start_cameras":true,"playing":[0,1]})"));

    QProcess program;
    start(program, home.path(), {QStringLiteral("--print-rates")});
    QVERIFY(program.waitForStarted(10000));
    const QRegularExpression line(QStringLiteral(
        R"(Pictures shown per second: ([0-9.]+) in all, ([0-9.]+) a camera \(2 playing\))"));
    QByteArray printed;
    double per_camera = 0;
    // The first lines may fall before the pictures come.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            printed += program.readAllStandardOutput();
            for (const QByteArray& text : printed.split('\n')) {
                const auto match = line.match(QString::fromUtf8(text));
                if (match.hasMatch() && match.captured(2).toDouble() > 0)
                    per_camera = match.captured(2).toDouble();
            }
            return per_camera > 0;
        }(),
        40000);
    // The server sends 25 pictures a second to each camera: counted a
    // camera, not for both (a start's first burst may add a few).
    QVERIFY2(per_camera <= 30, printed.constData());
    program.terminate();
    QVERIFY(program.waitForFinished(20000));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
