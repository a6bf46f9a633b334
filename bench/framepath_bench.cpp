// The frame path at a glance, headless by default: the floor of ffmpeg
// decoding to nothing, the program with 1, 4, 8 and 16 cameras of 720p25 and
// one of 1080p25, the time to the first picture beside ffmpeg's, and the
// peak memory with 25 idle cameras and with 16 playing. Prints one table and
// writes it as CSV (framepath_bench.csv).
#include "framepathsupport.h"

#include <QFile>

#include <cstdio>

using namespace bench;

namespace
{

// Seconds from start_all() to the first picture presented, or -1 when none came within 30 s. The
// window is made and shown before the clock starts, so its cost is left out.
double program_first_frame(const QString& url)
{
    write_cameras(url, 1);
    MainWindow window;
    window.show();
    // Attached before the cameras start, so that the first picture cannot slip by unseen.
    FrameWatch watch(window);
    const auto start = Clock::now();
    window.start_all();
    wait_until([&] { return watch.first_presented().has_value(); }, 30000);
    const double s = watch.first_presented()
                         ? std::chrono::duration<double>(*watch.first_presented() - start).count()
                         : -1;
    window.stop_all();
    return s;
}

// Measures in a fresh process, because a peak never falls again: the 16 camera run made earlier in
// this one would hide the smaller figures. A child that prints nothing gives 0.
long memory_child(const QString& self, const QString& mode, const QString& url)
{
    QProcess child;
    child.start(self, {"--memory", mode, url});
    child.waitForFinished(120000);
    return child.readAllStandardOutput().trimmed().toLong();
}

int memory_mode(const QString& mode, const QString& url)
{
    // Any mode other than idle25 plays 16 cameras. The camera counts in main()'s two memory rows
    // repeat these numbers and have to change with them.
    const int n = mode == "idle25" ? 25 : 16;
    write_cameras(url, n);
    MainWindow window;
    window.show();
    if (mode != "idle25")
        window.start_all();
    // Idle cameras need only the window to settle; playing ones get 8 s to connect and fill their
    // buffers.
    wait_until([] { return false; }, mode == "idle25" ? 1000 : 8000);
    window.stop_all();
    // The high-water mark of this process image (ru_maxrss would include the
    // parent's size at the fork that started this process).
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    // The parent reads the whole standard output as one number, so nothing else may be printed
    // there in this mode.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("%ld\n", line.mid(6).trimmed().split(' ').first().toLong());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before everything else because it gives this process a HOME of its own, and a memory
    // child gets another one.
    BenchApp bench_app(argc, argv);
    const QStringList args = bench_app.app().arguments();
    // A child started by memory_child() turns off here, before FileStreams, and plays from the
    // parent's server by the URL it was given.
    if (args.size() == 4 && args[1] == "--memory")
        return memory_mode(args[2], args[3]);
    const double seconds = bench_seconds();
    FileStreams streams;
    if (!streams.start(true))
        return 1;
    const auto url_of = [&streams](const std::string& name) { return streams.url_of(name); };
    std::vector<Row> rows;
    for (const std::string name : {"720p25", "1080p25"}) {
        double cpu = 0, wall = 0;
        run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1",
                   "-rtsp_transport", "tcp", "-i", url_of(name), "-t", QString::number(seconds),
                   "-f", "null", "-"},
                  &cpu, &wall);
        Row floor{"ffmpeg floor", name, 1};
        // CPU seconds per second of stream: 2 CPU seconds for a 10 s run give 0.2, a fifth of one
        // core.
        floor.cpu_per_camera = cpu / seconds;
        rows.push_back(floor);
    }
    for (const int n : {1, 4, 8, 16})
        rows.push_back(measure_program(url_of("720p25"), "720p25", n, seconds));
    rows.push_back(measure_program(url_of("1080p25"), "1080p25", 1, seconds));

    std::vector<double> ours, theirs;
    // The two programs take turns, so a change in the machine's load during the runs touches both.
    for (int i = 0; i < 5; ++i) {
        ours.push_back(program_first_frame(url_of("720p25")));
        double cpu = 0, wall = 0;
        run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                   url_of("720p25"), "-frames:v", "1", "-f", "null", "-"},
                  &cpu, &wall);
        // Covers ffmpeg's whole life from launch to exit, whereas the program's figure starts with
        // its window already open.
        theirs.push_back(wall);
    }
    Row first{"velmora first frame", "720p25", 1};
    // The median: for 5 runs percentile() picks index 0.5 * 4 + 0.5 = 2 of the sorted times, so
    // one slow start does not move it.
    first.first_frame_s = percentile(ours, 0.5);
    Row ffirst{"ffmpeg first frame", "720p25", 1};
    ffirst.first_frame_s = percentile(theirs, 0.5);
    rows.push_back(first);
    rows.push_back(ffirst);

    Row idle{"velmora idle memory", "720p25", 25};
    const QString self = QCoreApplication::applicationFilePath();
    // Needs `streams` still alive, since the child process is handed a URL on this process's
    // server.
    idle.peak_rss_kib = memory_child(self, "idle25", url_of("720p25"));
    Row playing{"velmora playing memory", "720p25", 16};
    playing.peak_rss_kib = memory_child(self, "play16", url_of("720p25"));
    rows.push_back(idle);
    rows.push_back(playing);

    // The names follow the order of the values written below. A new column has to go into this
    // header, the printed table and the CSV row alike.
    const char* header = "what,stream,cameras,cpu_s_per_s_per_camera,fps_per_camera,lag_median_ms,"
                         "lag_p95_ms,skipped_per_camera,first_frame_s,peak_rss_kib";
    std::printf("%-24s %-8s %4s %9s %8s %9s %9s %8s %8s %10s\n", "what", "stream", "N", "cpu/cam",
                "fps/cam", "lag med", "lag p95", "skip/cam", "first s", "peak KiB");
    // Lands in the current folder and replaces the results of an earlier run.
    QFile csv("framepath_bench.csv");
    csv.open(QIODevice::WriteOnly);
    csv.write(QByteArray(header) + "\n");
    for (const Row& r : rows) {
        std::printf("%-24s %-8s %4d %9.3f %8.2f %9.1f %9.1f %8.1f %8.2f %10ld\n", r.what.c_str(),
                    r.stream.c_str(), r.cameras, r.cpu_per_camera, r.fps_per_camera,
                    r.lag_median_ms, r.lag_p95_ms, r.skipped_per_camera, r.first_frame_s,
                    r.peak_rss_kib);
        // The first arg() call fills both texts at once, so a percent sign in one cannot be taken
        // for a place of the other. Each later call fills the lowest place left, and %10 counts as
        // place ten.
        csv.write(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10\n")
                      .arg(QString::fromStdString(r.what), QString::fromStdString(r.stream))
                      .arg(r.cameras)
                      .arg(r.cpu_per_camera)
                      .arg(r.fps_per_camera)
                      .arg(r.lag_median_ms)
                      .arg(r.lag_p95_ms)
                      .arg(r.skipped_per_camera)
                      .arg(r.first_frame_s)
                      .arg(r.peak_rss_kib)
                      .toUtf8());
    }
    return 0;
}
