/*
 * Runs the real main window on local test streams and measures its cost per camera, with ffmpeg as
 * the yardstick. FileStreams has ffmpeg make the files and a test server play them;
 * write_cameras() lists one URL n times, and a MainWindow made afterwards loads that list.
 * BenchApp must exist first, because it moves HOME to a private folder before anything is written
 * there. CPU time is the difference between two readings for this process, and the kernel's final
 * account for a child.
 */
#include "framepathsupport.h"

#include "gui/gridpager.h"
#include "stream/ffmpeglogging.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace bench
{

// Counts the calling thread alone, so it gives the GUI's share only when called from the GUI
// thread.
double thread_cpu()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return cpu_seconds(u);
}

// Blocks until the child ends. Both figures are set even when it fails; the result is true only
// for a normal exit with code 0.
bool run_child(const QStringList& argv, double* cpu, double* wall)
{
    // Made before the fork: the child of a threaded process only calls exec.
    std::vector<QByteArray> bytes;
    // These pointers reach into `bytes`, which is therefore filled completely first and left alone
    // until exec.
    std::vector<char*> args;
    for (const QString& a : argv)
        bytes.push_back(a.toLocal8Bit());
    for (QByteArray& b : bytes)
        args.push_back(b.data());
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(args[0], args.data());
        // Reached only when exec failed. _exit skips the destructors and output buffers copied
        // from the parent, which would otherwise run or be written twice.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Gives the usage of this one child, so children running at the same time in floor_cpu() do
    // not mix.
    wait4(child, &status, 0, &usage);
    *wall = std::chrono::duration<double>(Clock::now() - start).count();
    *cpu = cpu_seconds(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs n ffmpeg processes at once and returns the mean CPU seconds per second of stream for one: 4
// runs of 3 CPU seconds over 10 s give 12 / 10 / 4 = 0.3.
double floor_cpu(const QString& url, int n, double seconds)
{
    std::vector<std::thread> runs;
    std::vector<double> cpu(std::size_t(n), 0.0);
    // Each thread writes only its own element, and the vector never grows, so no lock is needed.
    // The sum waits for all the joins.
    for (int i = 0; i < n; ++i)
        runs.emplace_back([&, i] {
            double wall = 0;
            run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1",
                       "-rtsp_transport", "tcp", "-i", url, "-t", QString::number(seconds), "-f",
                       "null", "-"},
                      &cpu[std::size_t(i)], &wall);
        });
    for (std::thread& run : runs)
        run.join();
    double total = 0;
    for (double c : cpu)
        total += c;
    return total / seconds / n;
}

// Memory in use now, in KiB, not the peak; -1 when the line is not found.
long resident_kib()
{
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void write_cameras(const QString& url, int n)
{
    const QUrl parsed(url);
    QByteArray json = "[";
    for (int i = 0; i < n; ++i)
        json +=
            QStringLiteral(R"(%1{"ip":"%2","port":%3,"stream_path":"%4","resolution":[1280,720]})")
                .arg(i ? "," : "")
                .arg(parsed.host())
                .arg(parsed.port())
                .arg(parsed.path())
                .toUtf8();
    json += "]";
    QDir().mkpath(QDir::homePath() + "/.velmora");
    QFile file(QDir::homePath() + "/.velmora/cameras.json");
    file.open(QIODevice::WriteOnly);
    file.write(json);
}

QString start_test_server(QProcess& server, const QStringList& arguments)
{
    server.start(QStringLiteral(RTSP_TEST_SERVER), arguments);
    server.waitForReadyRead(10000);
    // The server reports its port in its first line, after five other characters. No line within
    // 10 s reads as 0 and counts as a failed start.
    const int port = server.readLine().trimmed().mid(5).toInt();
    if (port <= 0) {
        std::fprintf(stderr, "the RTSP test server did not start\n");
        return {};
    }
    return QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
}

Row measure_program(const QString& url, const std::string& stream, int n, double seconds)
{
    // The list has to be on disk before the window below is made.
    write_cameras(url, n);
    Row row{"velmora", stream, n};
    MainWindow window;
    // Maximised, every camera on one page: each one plays and is seen.
    window.pager()->set_cells_per_page(16);
    window.showMaximized();
    FrameWatch watch(window);
    window.start_all();
    // A camera that stays dark for 30 s is reported but does not stop the run; it still counts in
    // n and lowers the averages.
    if (!wait_until([&] { return watch.presented_min() > 0; }, 30000))
        std::fprintf(stderr, "not every camera delivered a frame\n");
    wait_until([] { return false; }, 1000); // settle
    watch.begin();
    // Read after the settling second, so connecting and the first pictures stay out of the CPU
    // figures.
    const double cpu0 = self_cpu();
    const double gui0 = thread_cpu();
    const auto t0 = Clock::now();
    wait_until([] { return false; }, int(seconds * 1000));
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = self_cpu() - cpu0;
    // Divides by the time measured, since the event loop may return later than asked.
    row.cpu_per_camera = cpu / elapsed / n;
    row.gui_cpu_per_camera = (thread_cpu() - gui0) / elapsed / n;
    row.fps_per_camera = double(watch.presented_total()) / elapsed / n;
    // Becomes -1 when no lag was recorded.
    row.lag_median_ms = percentile(watch.lags(), 0.5);
    row.lag_p95_ms = percentile(watch.lags(), 0.95);
    row.skipped_per_camera = double(watch.skipped_total()) / n;
    window.stop_all();
    return row;
}

double bench_seconds()
{
    const int seconds = qEnvironmentVariableIntValue("BENCH_SECONDS");
    // Unset, zero, negative or unreadable values all fall back to 10 s.
    return seconds > 0 ? seconds : 10;
}

BenchApp::BenchApp(int& argc, char** argv)
{
    qputenv("HOME", QFile::encodeName(_home.path()));
    const QByteArray platform = qgetenv("BENCH_PLATFORM");
    // Qt picks its platform while QApplication is constructed, so this has to be set before that.
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    quiet_ffmpeg_logging();
    _app = std::make_unique<QApplication>(argc, argv);
    // A camera error opens a modal box: note it and go on.
    auto* boxes = new QTimer(_app.get());
    // A modal box runs an event loop of its own, in which this timer still fires. Without it the
    // first error would hold an unattended run for good.
    QObject::connect(boxes, &QTimer::timeout, _app.get(), [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            box->done(QMessageBox::Ok);
        }
    });
    boxes->start(50);
}

bool FileStreams::start(bool with_1080p)
{
    struct Stream {
        QString size;
        QString mount;
        int seconds; // long enough for every run of a benchmark on it
    };
    std::vector<Stream> streams{{"1280x720", "hd", 300}};
    if (with_1080p)
        streams.push_back({"1920x1080", "fhd", 120});
    QStringList mounts;
    for (const Stream& s : streams) {
        const QString file = _media.filePath(s.mount + ".mkv");
        double cpu = 0, wall = 0;
        // Returns once the whole file is encoded, so the server below never opens a half-written
        // one.
        if (!run_child(QStringList{"ffmpeg"} + test_stream_arguments(s.size, s.seconds, file), &cpu,
                       &wall)) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", qPrintable(s.size));
            return false;
        }
        mounts << "--file"
               << "/" + s.mount + "=" + file;
    }
    _server.start(QStringLiteral(RTSP_TEST_SERVER), mounts);
    _server.waitForReadyRead(10000);
    _port = _server.readLine().trimmed().mid(5).toInt();
    if (_port <= 0) {
        std::fprintf(stderr, "the RTSP test server did not start\n");
        return false;
    }
    return true;
}

FileStreams::~FileStreams()
{
    // Closing the server's input is the only request to end sent here. It gets 5 s to go by itself
    // before QProcess kills it.
    _server.closeWriteChannel();
    _server.waitForFinished(5000);
}

QString FileStreams::url_of(const std::string& name) const
{
    // Every name but "720p25" leads to the 1080p stream, which is served only after start(true).
    return QStringLiteral("rtsp://127.0.0.1:%1/%2").arg(_port).arg(name == "720p25" ? "hd" : "fhd");
}

} // namespace bench
