// A camera's sound beside its picture, in the window as users run it:
//  - how far apart sound and picture reach the user: a camera that sends a
//    white picture and a click together at every whole second of the clock
//    (the test server's "+click"), the flash taken when the view paints it,
//    the click when the sound server's sink plays it (its monitor recorded);
//  - the sound's latency: from the click's moment at the camera to the sink,
//    and the part of it before the sound server's buffer (less the server's
//    own latency, as it tells);
//  - how soon a Sound on, a switch to another camera and a Sound off reach
//    the sink;
//  - what sound costs: the program's CPU with one 720p camera, sound off and
//    on.
// Runs on a sound server of its own (PulseAudio with a null sink).
//   sound_bench [SECONDS [offset|switch|cost]]   each measurement's length
//                                                (20), and which (all by
//                                                default)
#include "benchsupport.h"
#include "gui/camerasound.h"
#include "gui/mainwindow.h"
#include "sound/soundoutput.h"
#include "support/rtspserverprocess.h"
#include "support/soundserver.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

using bench::wait_until;
using Clock = std::chrono::steady_clock;

namespace
{

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The whole second of the steady clock (the camera's and the server's
// CLOCK_MONOTONIC) nearest to `at`.
Clock::time_point whole_second_near(Clock::time_point at)
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    const auto second =
        std::chrono::duration_cast<std::chrono::seconds>(ns + std::chrono::milliseconds(500));
    return Clock::time_point(second);
}

// Records when the view paints a white picture after a dark one.
class FlashWatch : public QObject
{
public:
    explicit FlashWatch(ZoomLabel* view) : _view(view) { view->installEventFilter(this); }
    std::vector<Clock::time_point> flashes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _view && event->type() == QEvent::Paint) {
            // After the view's own painting, which this event precedes.
            const QImage shown = _view->pixmap().toImage();
            if (!shown.isNull()) {
                const bool white = qGray(shown.pixel(shown.width() / 2, shown.height() / 2)) > 200;
                if (white && !_white)
                    flashes.push_back(Clock::now());
                _white = white;
            }
        }
        return false;
    }

private:
    ZoomLabel* _view;
    bool _white = false;
};

// The onsets of the clicks in what the sink played.
std::vector<Clock::time_point> clicks_in(const std::vector<float>& sound, Clock::time_point first)
{
    std::vector<Clock::time_point> onsets;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < sound.size(); ++i) {
        if (std::abs(sound[i]) > 0.2f) {
            if (quiet > std::size_t(SoundServer::RATE) / 5)
                onsets.push_back(first + std::chrono::nanoseconds(std::int64_t(i) * 1000000000 /
                                                                  SoundServer::RATE));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

// The list: a 720p camera on each of the server's `paths`.
void write_list(int port, const QStringList& paths)
{
    QDir().mkpath(QDir::homePath() + "/.velmora");
    QFile file(QDir::homePath() + "/.velmora/cameras.json");
    file.open(QIODevice::WriteOnly);
    QStringList cameras;
    for (const QString& path : paths)
        cameras << QStringLiteral(R"({"name":"%1","ip":"127.0.0.1","port":%2,)"
                                  R"("stream_path":"%1","resolution":[1280,720]})")
                       .arg(path)
                       .arg(port);
    file.write(("[" + cameras.join(',') + "]").toUtf8());
}

// How long a change of what is heard takes to reach the sink: Sound on for a
// camera sending a 1 kHz tone until the sink's last 50 ms are that tone;
// another camera's Sound (440 Hz) until they are that one alone; Sound off
// until they are silent. The last 50 ms must be mostly the new sound, so the
// times include up to that much of it.
void switching(RtspServerProcess& server, SoundServer& sound, int rounds)
{
    using namespace std::chrono_literals;
    write_list(server.port(), {"tone", "tone440"});
    MainWindow window;
    window.resize(1280, 860);
    window.show();
    window.start_all();
    const auto first = window.cameras()[0];
    const auto second = window.cameras()[1];
    if (!wait_until([&] { return !first->current_frame.empty() && !second->current_frame.empty(); },
                    20000)) {
        std::printf("the cameras did not play\n");
        return;
    }
    auto hears = [&](double frequency) {
        return SoundServer::tone_share(sound.recent(50ms), frequency) > 0.6;
    };
    auto silent = [&] { return SoundServer::level(sound.recent(50ms)) < 0.002; };
    // Milliseconds from `change` until `done`, or -1 after 5 s.
    auto time_of = [&](const std::function<void()>& change, const std::function<bool()>& done) {
        const auto start = Clock::now();
        change();
        if (!wait_until(done, 5000, 2))
            return -1.0;
        return ms_between(start, Clock::now());
    };
    std::vector<double> on, other, off;
    for (int round = 0; round < rounds; ++round) {
        wait_until(silent, 5000);
        wait_until([] { return false; }, 500);
        on.push_back(
            time_of([&] { window.sound().set_heard(first, true); }, [&] { return hears(1000); }));
        wait_until([] { return false; }, 500);
        other.push_back(time_of([&] { window.sound().set_heard(second, true); },
                                [&] { return hears(440) && !hears(1000); }));
        wait_until([] { return false; }, 500);
        off.push_back(
            time_of([&] { window.sound().set_heard(second, false); }, [&] { return silent(); }));
    }
    auto line = [](const char* what, std::vector<double> times) {
        const bool all = std::none_of(times.begin(), times.end(), [](double t) { return t < 0; });
        std::printf("%s (ms, %zu rounds): median %.0f, max %.0f%s\n", what, times.size(),
                    bench::percentile(times, 0.5), *std::max_element(times.begin(), times.end()),
                    all ? "" : "; some never came");
    };
    line("Sound on to its tone on the sink", on);
    line("another camera's Sound to its tone alone", other);
    line("Sound off to silence", off);
    window.close();
}

void offset_and_latency(RtspServerProcess& server, SoundServer& sound, int seconds)
{
    write_list(server.port(), {"click"});
    MainWindow window;
    window.resize(1280, 860);
    window.show();
    window.start_all();
    const auto cam = window.cameras()[0];
    if (!wait_until([&] { return !cam->current_frame.empty(); }, 20000)) {
        std::printf("the camera did not play\n");
        return;
    }
    window.sound().set_heard(cam, true);
    // Steady first: the sound playing, the pictures held to it.
    wait_until([] { return false; }, 3000);
    FlashWatch watch(cam->label);
    Clock::time_point first;
    const std::size_t recorded_before = sound.recording(first).size();
    wait_until([] { return false; }, seconds * 1000);
    const std::vector<float> all = sound.recording(first);
    const std::vector<float> measured(all.begin() + std::ptrdiff_t(recorded_before), all.end());
    const Clock::time_point measured_from =
        first +
        std::chrono::nanoseconds(std::int64_t(recorded_before) * 1000000000 / SoundServer::RATE);
    const std::vector<Clock::time_point> clicks = clicks_in(measured, measured_from);

    // Each flash, taken by the camera at its frame's moment, against the
    // click it sent at the whole second that frame holds: how long each took
    // to reach the user, and how far apart they arrived.
    std::vector<double> offsets, sound_latency, picture_latency;
    for (const qint64 taken_us : server.flashes()) {
        const Clock::time_point taken{std::chrono::microseconds(taken_us)};
        const Clock::time_point second = whole_second_near(taken + std::chrono::milliseconds(20));
        const auto shown = std::find_if(watch.flashes.begin(), watch.flashes.end(),
                                        [&](Clock::time_point t) { return t > taken; });
        const auto heard = std::find_if(clicks.begin(), clicks.end(),
                                        [&](Clock::time_point t) { return t > second; });
        if (shown == watch.flashes.end() || heard == clicks.end() ||
            ms_between(taken, *shown) > 1000 || ms_between(second, *heard) > 1000)
            continue;
        picture_latency.push_back(ms_between(taken, *shown));
        sound_latency.push_back(ms_between(second, *heard));
        offsets.push_back(sound_latency.back() - picture_latency.back());
    }
    std::vector<double> magnitude;
    for (double offset : offsets)
        magnitude.push_back(std::abs(offset));
    std::printf("flashes shown %zu, clicks heard %zu, pairs %zu\n", watch.flashes.size(),
                clicks.size(), offsets.size());
    std::printf("sound after picture (ms): median %.1f, |offset| p95 %.1f, max %.1f\n",
                bench::percentile(offsets, 0.5), bench::percentile(magnitude, 0.95),
                bench::percentile(magnitude, 1.0));
    std::printf("picture latency, camera to paint (ms): median %.1f, p95 %.1f\n",
                bench::percentile(picture_latency, 0.5), bench::percentile(picture_latency, 0.95));
    // Before the sound server's buffer: less the server's own latency and
    // the 20 ms that the camera's packet took to fill.
    const double server_ms =
        std::chrono::duration<double, std::milli>(window.sound().output_latency()).count();
    std::vector<double> before_server;
    for (double latency : sound_latency)
        before_server.push_back(latency - server_ms - 20);
    std::printf("sound latency, camera to sink (ms): median %.1f, p95 %.1f; the sound server's "
                "own %.1f; from the packet to the server's buffer: median %.1f, p95 %.1f\n",
                bench::percentile(sound_latency, 0.5), bench::percentile(sound_latency, 0.95),
                server_ms, bench::percentile(before_server, 0.5),
                bench::percentile(before_server, 0.95));
    window.close();
}

// CPU seconds of process `pid` so far, every thread's.
double process_cpu(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // Fields 14 and 15 (user, system) after the command's closing parenthesis.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of the process's threads named `name` so far (their
// scheduler's own count, finer than the ticks of /proc/PID/stat).
double threads_cpu(qint64 pid, const QByteArray& name)
{
    double seconds = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + "/comm"));
        QFile schedstat(tasks.filePath(task + "/schedstat"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name ||
            !schedstat.open(QIODevice::ReadOnly))
            continue;
        seconds += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

struct Cpu {
    double process = 0; // cores
    double sound = 0;   // cores of the sound's own threads
};

// The program's CPU over `seconds`.
Cpu cpu_over(qint64 pid, int seconds)
{
    auto sound_threads = [pid] {
        return threads_cpu(pid, "SoundThread") + threads_cpu(pid, "threaded-ml");
    };
    const double before = process_cpu(pid);
    const double sound_before = sound_threads();
    const auto start = Clock::now();
    wait_until([] { return false; }, seconds * 1000);
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    return {(process_cpu(pid) - before) / span, (sound_threads() - sound_before) / span};
}

bool run(const QString& program, const QStringList& arguments)
{
    return QProcess::execute(program, arguments) == 0;
}

// The program itself, its camera playing, sound off and then on (its view
// clicked and M typed, through the display server as a user would).
void cost(const RtspServerProcess& server, int seconds)
{
    write_list(server.port(), {"tone"});
    QFile settings(QDir::homePath() + "/.velmora/window.json");
    settings.open(QIODevice::WriteOnly);
    settings.write(R"({"view":"grid","start_cameras":true,"playing":[0]})");
    settings.close();
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.start(QStringLiteral(VELMORA_PROGRAM), {});
    if (!program.waitForStarted(5000))
        return;
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {"search", "--sync", "--onlyvisible", "--pid",
                  QString::number(program.processId()), "--name", "IP Camera Player"});
    search.waitForFinished(20000);
    const QString window = QString::fromLatin1(search.readAllStandardOutput()).section('\n', 0, 0);
    run("xdotool", {"windowmove", window, "10", "10", "windowsize", window, "1280", "860"});
    wait_until([] { return false; }, 5000);
    const Cpu off = cpu_over(program.processId(), seconds);
    run("xdotool", {"mousemove", "--window", window, "400", "300", "click", "1"});
    wait_until([] { return false; }, 300);
    run("xdotool", {"key", "--window", window, "m"});
    wait_until([] { return false; }, 2000);
    const Cpu on = cpu_over(program.processId(), seconds);
    std::printf("CPU of the program, one 720p camera (cores): sound off %.4f, on %.4f (%+.2f %% "
                "of a core); the sound's own threads %.2f %% of a core\n",
                off.process, on.process, (on.process - off.process) * 100, on.sound * 100);
    program.terminate();
    program.waitForFinished(5000);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const bench::PrivateHome home;
    SoundServer sound;
    if (!sound.started()) {
        std::printf("no sound server: %s\n", qPrintable(sound.error()));
        return 1;
    }
    RtspServerProcess server({"--mount", "/click=1280x720@25:h264+click", "--mount",
                              "/tone=1280x720@25:h264+pcma@1000", "--mount",
                              "/tone440=1280x720@25:h264+pcma@440"});
    if (!server.started()) {
        std::printf("no RTSP test server: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    if (only.isEmpty() || only == QLatin1String("offset"))
        offset_and_latency(server, sound, seconds);
    if (only.isEmpty() || only == QLatin1String("switch"))
        switching(server, sound, 10);
    if (only.isEmpty() || only == QLatin1String("cost"))
        cost(server, seconds);
    return 0;
}
