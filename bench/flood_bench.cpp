// A camera that floods tiny RTP packets at loopback speed, in the window
// and as the program: how much memory it costs, how long Stop takes, and how
// long the program takes to end when the window closes (SIGTERM, as a
// logout sends, takes the close button's path).
//   flood_bench [SECONDS]       the flood's length before each stop (5)
#include "benchsupport.h"
#include "core/windowsettings.h"
#include "gui/mainwindow.h"
#include "support/quirkycamera.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

using bench::wait_until;

namespace
{

// Resident memory of process `pid` ("self" for this one), in MiB.
double resident_mib(const QString& pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has ended has no status file. Its -1 never wins against the peak kept by the
    // callers.
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // The kernel gives the figure in KiB: "VmRSS: 20480 kB" is cut to "20480" and becomes 20.0
    // MiB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Replaces the list in whatever HOME is at the moment of the call, so callers point HOME at a
// temporary folder first.
void write_list(const std::string& url)
{
    QDir().mkpath(QDir::homePath() + "/.velmora");
    QFile file(QDir::homePath() + "/.velmora/cameras.json");
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral(R"([{"ip":"127.0.0.1","port":%1,"stream_path":"cam"}])")
                   .arg(QString::fromStdString(url).section(':', 2).section('/', 0, 0))
                   .toUtf8());
}

enum class Flood { AfterPlay, TeardownUnanswered, InsteadOfPlayAnswer };

// TeardownUnanswered floods just as AfterPlay does and also keeps silent on TEARDOWN.
// InsteadOfPlayAnswer turns on the early flood alone.
QuirkyCamera::Quirks quirks_of(Flood flood)
{
    QuirkyCamera::Quirks quirks;
    quirks.flood = flood != Flood::InsteadOfPlayAnswer;
    quirks.flood_before_play_answer = flood == Flood::InsteadOfPlayAnswer;
    quirks.silent_teardown = flood == Flood::TeardownUnanswered;
    return quirks;
}

// The window with the flooding camera: memory over the flood, then Stop.
void in_window(const char* what, Flood flood, int seconds)
{
    // The length is given because the data starts with zero bytes, at which a plain C string would
    // end.
    const QList<QByteArray> picture{QByteArray("\0\0\0\1\x65\x88", 6)};
    QuirkyCamera camera(picture, quirks_of(flood));
    write_list(camera.url());
    MainWindow window;
    window.show();
    // A condition that is never true makes this a plain wait with events running, so the window is
    // drawn before its memory becomes the baseline.
    wait_until([] { return false; }, 500);
    const double before = resident_mib();
    window.start_all();
    double peak = before;
    QElapsedTimer clock;
    clock.start();
    // The condition ends the wait at `seconds`; the extra second is only a backstop. Memory is
    // sampled every 100 ms, so a shorter peak can be missed. The figure is for this whole process,
    // the camera object included.
    wait_until(
        [&] {
            peak = std::max(peak, resident_mib());
            return clock.elapsed() >= seconds * 1000;
        },
        seconds * 1000 + 1000, 100);
    // Taken before Stop and over the time that really passed: 30,000,000 in 5000 ms is printed as
    // 6.0 MB/s.
    const double rate = double(camera.flooded()) / (clock.elapsed() / 1000.0) / 1e6;
    QElapsedTimer stopping;
    stopping.start();
    window.stop_all();
    // Counts how long stop_all() holds its caller, which is how long the window would not react to
    // the user.
    const qint64 stop_ms = stopping.elapsed();
    std::printf("%-36s flood %7.1f MB/s  memory +%6.1f MiB (peak over %d s)  Stop %4lld ms\n", what,
                rate, peak - before, seconds, static_cast<long long>(stop_ms));
    window.close();
}

// The program itself: flooded for `seconds`, then SIGTERM; how long until
// it has ended.
void as_program(const char* what, Flood flood, int seconds)
{
    const QList<QByteArray> picture{QByteArray("\0\0\0\1\x65\x88", 6)};
    QuirkyCamera camera(picture, quirks_of(flood));
    QTemporaryDir home;
    // HOME is switched only while the list and the settings are written, since write_list() finds
    // its folder through it. The program gets the same folder through its own environment below.
    const QByteArray old_home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    write_list(camera.url());
    // Nobody presses a button in the child process, so the saved settings have to start camera 0,
    // the only one in the list.
    WindowSettings settings;
    settings.start_cameras = true;
    settings.playing = {0};
    settings.save(home.path() + "/.velmora/window.json");
    qputenv("HOME", old_home);

    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    // No bus listens at this path, so the program cannot reach the desktop's session bus through
    // it.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-bus");
    program.setProcessEnvironment(environment);
    // The program's errors stay visible, while its normal output is dropped so that it does not
    // mix with the results.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(VELMORA_PROGRAM));
    if (!program.waitForStarted(10000)) {
        std::printf("%s: the program did not start\n", what);
        return;
    }
    const QString pid = QString::number(program.processId());
    // The baseline waits for the flood to begin, so that loading the program is not counted as
    // growth.
    wait_until([&] { return camera.flooded() > 0; }, 20000);
    const double start = resident_mib(pid);
    double peak = start;
    QElapsedTimer clock;
    clock.start();
    wait_until(
        [&] {
            peak = std::max(peak, resident_mib(pid));
            return clock.elapsed() >= seconds * 1000;
        },
        seconds * 1000 + 1000, 100);
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    // Blocks for 30 s at most: a program that is still running then is printed with about 30000
    // ms.
    program.waitForFinished(30000);
    std::printf("%-36s memory %6.1f -> %6.1f MiB over %d s  ended %4lld ms after SIGTERM\n", what,
                start, peak, seconds, static_cast<long long>(ending.elapsed()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so each flood lasts at least a second.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir home;
    // Set before any window is made, so the cameras.json of the person running this is neither
    // read nor replaced.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-bus");
    std::printf("platform %s\n", qPrintable(QApplication::platformName()));
    for (int round = 1; round <= 3; ++round) {
        std::printf("-- round %d\n", round);
        in_window("window, flood after PLAY", Flood::AfterPlay, seconds);
        in_window("window, TEARDOWN never answered", Flood::TeardownUnanswered, seconds);
        in_window("window, flood for PLAY's answer", Flood::InsteadOfPlayAnswer, seconds);
        as_program("program, flood after PLAY", Flood::AfterPlay, seconds);
        as_program("program, TEARDOWN never answered", Flood::TeardownUnanswered, seconds);
    }
    return 0;
}
