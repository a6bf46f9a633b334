// Recording sixteen cameras as users do: each camera's main stream (720p)
// recorded while the grid shows its sub-stream (360p), in a maximised real
// window. Prints the CPU that recording adds, and the rate at which the
// files grow against the main stream's own rate (they should be equal: the
// packets are written as they came).
//   record_bench [SECONDS]      each measurement's length (20)
#include "benchsupport.h"
#include "gui/camerarecording.h"
#include "gui/mainwindow.h"
#include "stream/packettap.h"
#include "stream/streamthread.h"
#include "support/rtspserverprocess.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>

using bench::wait_until;

namespace
{

constexpr int CAMERAS = 16;

// Counts the bytes of a tap's packets.
class ByteCount : public PacketTap::Listener
{
public:
    void take(const std::shared_ptr<const TappedFormat>&, const TappedPacket& packet) override
    {
        bytes += std::int64_t(packet.data->size());
    }
    std::atomic<std::int64_t> bytes{0};
};

std::int64_t bytes_under(const QString& folder)
{
    std::int64_t total = 0;
    QDirIterator files(folder, {"*.mkv"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        total += QFileInfo(files.next()).size();
    return total;
}

// CPU seconds of this process's threads whose names start with one of
// `names` (the recording's: its sessions and its writers), from the
// scheduler's nanoseconds: the ticks of /proc/.../stat are too coarse for
// threads that run a few milliseconds a second.
double threads_cpu(const QStringList& names)
{
    double total = 0;
    const QStringList tasks = QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile comm("/proc/self/task/" + task + "/comm");
        QFile schedstat("/proc/self/task/" + task + "/schedstat");
        if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString& wanted) { return name.startsWith(wanted); }))
            continue;
        total += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

std::int64_t shown(MainWindow& window)
{
    std::int64_t total = 0;
    for (const auto& cam : window.cameras())
        total += cam->pictures_shown;
    return total;
}

struct Measured {
    double cores;
    double recording_threads;   // cores
    double pictures_per_second; // shown, all cameras together
};

Measured measure(MainWindow& window, int seconds)
{
    const QStringList recording{"RecordSource", "Recorder", "RecordSound"};
    const double before = bench::self_cpu();
    const double threads_before = threads_cpu(recording);
    const std::int64_t pictures = shown(window);
    QElapsedTimer clock;
    clock.start();
    wait_until([] { return false; }, seconds * 1000);
    const double span = clock.elapsed() / 1000.0;
    return {(bench::self_cpu() - before) / span, (threads_cpu(recording) - threads_before) / span,
            double(shown(window) - pictures) / span};
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const bench::PrivateHome home;
    RtspServerProcess server({"--mount", "/main=1280x720@25", "--mount", "/sub=640x360@25"});
    if (!server.started()) {
        std::printf("no RTSP test server: %s\n", qPrintable(server.error()));
        return 1;
    }
    QDir().mkpath(home.path() + "/.velmora");
    QFile list(home.path() + "/.velmora/cameras.json");
    list.open(QIODevice::WriteOnly);
    list.write("[");
    for (int i = 0; i < CAMERAS; ++i)
        list.write(
            QStringLiteral(R"(%1{"name":"Camera %2","ip":"127.0.0.1","port":%3,)"
                           R"("stream_path":"main","streams":[{"path":"main","label":"Main",)"
                           R"("width":1280,"height":720},{"path":"sub","label":"Sub",)"
                           R"("width":640,"height":360}]})")
                .arg(i ? "," : "")
                .arg(i + 1)
                .arg(server.port())
                .toUtf8());
    list.write("]");
    list.close();

    MainWindow window;
    window.showMaximized();
    wait_until([] { return false; }, 1000);
    window.start_all();
    if (!wait_until(
            [&] {
                for (const auto& cam : window.cameras())
                    if (cam->current_frame.empty())
                        return false;
                return true;
            },
            30000)) {
        std::printf("the cameras did not all play\n");
        return 1;
    }
    int on_sub = 0;
    for (const auto& cam : window.cameras())
        on_sub += cam->playing_path == "sub";
    // The main stream's own rate, from a session of its own that runs through
    // both measurements, so its cost is in each and cancels out.
    StreamThread main(server.url("/main"), {1280, 720});
    main.set_decoding(false);
    main.start_streaming();
    auto count = std::make_shared<ByteCount>();
    main.tap()->listen(count);
    wait_until([] { return false; }, 3000);
    const Measured showing = measure(window, seconds);

    for (const auto& cam : window.cameras())
        window.recording().start(cam);
    wait_until([] { return false; }, 3000);
    const QString folder = window.recording().folder();
    const std::int64_t files_before = bytes_under(folder);
    const std::int64_t stream_before = count->bytes;
    QElapsedTimer clock;
    clock.start();
    const Measured recording = measure(window, seconds);
    const double span = clock.elapsed() / 1000.0;
    const double file_rate = double(bytes_under(folder) - files_before) / span / CAMERAS;
    const double stream_rate = double(count->bytes - stream_before) / span;
    main.tap()->unlisten(count.get());
    main.stop_streaming();

    std::printf("%d cameras, %d showing their sub-stream; recording their main streams:\n", CAMERAS,
                on_sub);
    std::printf("CPU (cores): showing %.3f, showing and recording %.3f: recording adds %.2f %% "
                "of a core for all %d\n",
                showing.cores, recording.cores, (recording.cores - showing.cores) * 100, CAMERAS);
    std::printf("the recording's own threads (its sessions and writers): %.2f %% of a core\n",
                recording.recording_threads * 100);
    std::printf("pictures shown a second, all cameras: %.1f, then %.1f while recording\n",
                showing.pictures_per_second, recording.pictures_per_second);
    std::printf("disk rate a camera %.1f kB/s against the main stream's %.1f kB/s (%.3f)\n",
                file_rate / 1000, stream_rate / 1000, file_rate / stream_rate);
    window.recording().stop_all();
    return 0;
}
