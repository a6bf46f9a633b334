// Cameras with a main and a sub-stream, in a real window.
//
// Serves pre-encoded H.264 pairs (made once with ffmpeg: 1920x1080 and
// 640x360, 25 pictures a second, a key picture each second) from the RTSP
// test server on 127.0.0.1, one pair of mounts per camera, and measures:
//   - 16 cameras in the grid of a maximised window, all on one page: the
//     process's CPU (cores), each view's pictures on screen per second, and
//     which stream each view plays;
//   - Enter on a camera (shown alone) to its main stream's first picture on
//     screen, and whether the view was ever without a picture meanwhile;
//     Escape, and back to the sub-stream after the hold. Once on each camera
//     while its main stream has no client at the server (which then starts
//     it from a key picture), and once more on each while it runs there,
//     where a new client waits for the next key picture (one a second): a
//     second client notes when they arrive, which sets that wait apart from
//     the program's own share (key picture in, picture on screen). Each
//     Enter at a random moment;
//   - 64 cameras in pages of 16: the CPU, to set beside the 16 alone.
// BENCH_PLATFORM picks the platform (xcb under bench/substreams.sh);
// BENCH_SECONDS the length of each CPU measurement (10 s).
#include "benchsupport.h"
#include "gui/gridpager.h"
#include "gui/mainwindow.h"
#include "rtsp/rtspclient.h"
#include "stream/ffmpeglogging.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void pause_for(int ms)
{
    bench::wait_until([] { return false; }, ms);
}

// Makes `file` once: `seconds` of ffmpeg's test picture at `size`.
bool encode(const QString& file, const QString& size, int seconds)
{
    if (QFile::exists(file))
        return true;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", bench::test_stream_arguments(size, seconds, file + ".part.mkv"));
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return false;
    return QFile::rename(file + ".part.mkv", file);
}

void write_cameras(int port, int n)
{
    QByteArray json = "[";
    for (int i = 1; i <= n; ++i)
        json += QStringLiteral(
                    R"(%1{"name":"Cam %2","ip":"127.0.0.1","port":%3,"stream_path":"c%2/main",)"
                    R"("streams":[{"path":"c%2/main","label":"Main","width":1920,"height":1080},)"
                    R"({"path":"c%2/sub","label":"Sub","width":640,"height":360}],)"
                    R"("resolution":[1920,1080]})")
                    .arg(i > 1 ? "," : "")
                    .arg(i)
                    .arg(port)
                    .toUtf8();
    QDir().mkpath(QDir::homePath() + "/.velmora");
    QFile file(QDir::homePath() + "/.velmora/cameras.json");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(json + "]");
}

// Counts the paintings of each camera's views that show a picture: the
// pictures the user sees.
class PaintCounter : public QObject
{
public:
    void watch(ZoomLabel* view)
    {
        if (view && !_counts.count(view)) {
            _counts[view] = 0;
            view->installEventFilter(this);
        }
    }
    int count(ZoomLabel* view) const
    {
        const auto it = _counts.find(view);
        return it == _counts.end() ? 0 : it->second;
    }
    void reset()
    {
        for (auto& [view, n] : _counts)
            n = 0;
    }
    // Paintings of a view that had no picture to show.
    int blank = 0;
    // Told after each painting of a view with a picture.
    std::function<void()> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* view = static_cast<ZoomLabel*>(watched);
            if (view->has_picture()) {
                ++_counts[view];
                if (painted)
                    painted();
            } else
                ++blank;
        }
        return false;
    }

private:
    std::map<QObject*, int> _counts;
};

struct GridFigures {
    double cores = 0;
    double fps_min = 0;
    double fps_median = 0;
    int on_sub = 0;
    int views = 0;
};

GridFigures measure_grid(MainWindow& window, double seconds)
{
    PaintCounter paints;
    std::vector<ZoomLabel*> views;
    for (const auto& cam : window.cameras())
        if (cam->label) {
            paints.watch(cam->label);
            views.push_back(cam->label);
        }
    paints.reset();
    const double cpu0 = bench::self_cpu();
    const auto t0 = Clock::now();
    pause_for(int(seconds * 1000));
    const double elapsed = seconds_since(t0);
    GridFigures f;
    f.cores = (bench::self_cpu() - cpu0) / elapsed;
    std::vector<double> fps;
    for (ZoomLabel* view : views)
        fps.push_back(paints.count(view) / elapsed);
    f.fps_min = fps.empty() ? 0 : *std::min_element(fps.begin(), fps.end());
    f.fps_median = bench::percentile(fps, 0.5);
    f.views = int(views.size());
    for (const auto& cam : window.cameras())
        if (cam->label && cam->playing_path.find("/sub") != std::string::npos)
            ++f.on_sub;
    return f;
}

bool all_shown_play(MainWindow& window, const char* stream, int width)
{
    for (const auto& cam : window.cameras())
        if (cam->label && (cam->playing_path.find(stream) == std::string::npos ||
                           cam->current_frame.cols != width))
            return false;
    return true;
}

// Maximises the window, starts every camera and waits until the views play
// their sub-streams, and a while more.
void start_maximised(MainWindow& window)
{
    window.showMaximized();
    bench::wait_until(
        [&] { return window.isVisible() && window.windowState() & Qt::WindowMaximized; }, 5000);
    pause_for(500);
    window.start_all();
    if (!bench::wait_until([&] { return all_shown_play(window, "/sub", 640); }, 30000))
        std::fprintf(stderr, "not every view plays its sub-stream\n");
    pause_for(3000);
}

void press(QWidget* target, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
}

// A second client of `url` that notes when each key picture arrives, from
// its start until it is destroyed.
class KeyPictureWatch
{
public:
    explicit KeyPictureWatch(std::string url)
        : _thread([this, url = std::move(url)] {
              auto opening = RtspClient::open(
                  url, _running, Clock::now() + std::chrono::seconds(10), "watch", 500);
              RtpDepacketizer::AccessUnit unit;
              while (opening.client && _running)
                  if (opening.client->read(unit, 100) == RtspClient::Read::Unit && unit.key) {
                      std::lock_guard<std::mutex> guard(_lock);
                      _arrivals.push_back(Clock::now());
                  }
          })
    {
    }
    ~KeyPictureWatch()
    {
        _running = false;
        _thread.join();
    }
    // The last key picture that arrived before `moment`.
    std::optional<Clock::time_point> last_before(Clock::time_point moment) const
    {
        std::lock_guard<std::mutex> guard(_lock);
        std::optional<Clock::time_point> last;
        for (const auto& arrival : _arrivals)
            if (arrival <= moment)
                last = arrival;
        return last;
    }
    bool started() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return !_arrivals.empty();
    }

private:
    std::atomic<bool> _running{true};
    mutable std::mutex _lock;
    std::vector<Clock::time_point> _arrivals;
    std::thread _thread;
};

struct SwitchFigures {
    std::vector<double> totals;
    std::vector<double> key_waits;  // Enter to the key picture shown first
    std::vector<double> own_shares; // that key picture in to the picture on screen
    int blank = 0;
    int missed = 0;
};

// Enter on camera `index` (from 0) until its main stream's picture is on
// screen, then Escape and back to the sub-stream. With `watch`, the camera's
// main stream already runs at the server and a second client notes its key
// pictures.
void switch_once(MainWindow& window, int port, int index, int phase_ms, bool watch,
                 SwitchFigures& figures)
{
    const auto& cam = window.cameras()[std::size_t(index)];
    std::optional<KeyPictureWatch> keys;
    if (watch) {
        keys.emplace(
            QStringLiteral("rtsp://127.0.0.1:%1/c%2/main").arg(port).arg(index + 1).toStdString());
        bench::wait_until([&] { return keys->started(); }, 5000);
    }
    pause_for(phase_ms);
    PaintCounter paints;
    std::optional<Clock::time_point> shown_at;
    // On screen: the solo view painted with the main stream's picture.
    paints.painted = [&] {
        if (!shown_at && cam->current_frame.cols == 1920)
            shown_at = Clock::now();
    };
    const auto t0 = Clock::now();
    press(cam->label, Qt::Key_Return);
    paints.watch(cam->solo_label);
    if (bench::wait_until([&] { return shown_at.has_value(); }, 10000)) {
        figures.totals.push_back(std::chrono::duration<double>(*shown_at - t0).count());
        const auto key = keys ? keys->last_before(*shown_at) : std::nullopt;
        if (key && *key >= t0) {
            figures.key_waits.push_back(std::chrono::duration<double>(*key - t0).count());
            figures.own_shares.push_back(std::chrono::duration<double>(*shown_at - *key).count());
        }
    } else {
        ++figures.missed;
    }
    figures.blank += paints.blank;
    press(cam->solo_label, Qt::Key_Escape);
    bench::wait_until([&] { return !cam->solo_label; }, 5000);
    if (!bench::wait_until([&] { return cam->current_frame.cols == 640; }, 10000))
        std::fprintf(stderr, "camera %d stayed on its main stream\n", index + 1);
}

void print_switches(const char* what, const SwitchFigures& f)
{
    std::printf("Enter to the main stream's picture on screen, %s: median %.3f s, p95 %.3f s, "
                "max %.3f s over %zu switches (%d missed); paintings without a picture: %d\n",
                what, bench::percentile(f.totals, 0.5), bench::percentile(f.totals, 0.95),
                bench::percentile(f.totals, 1.0), f.totals.size(), f.missed, f.blank);
    if (!f.own_shares.empty())
        std::printf("  of which the wait for a key picture: median %.3f s, p95 %.3f s; that key "
                    "picture in to the picture on screen: median %.3f s, p95 %.3f s, max %.3f s\n",
                    bench::percentile(f.key_waits, 0.5), bench::percentile(f.key_waits, 0.95),
                    bench::percentile(f.own_shares, 0.5), bench::percentile(f.own_shares, 0.95),
                    bench::percentile(f.own_shares, 1.0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QByteArray platform = qgetenv("BENCH_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    quiet_ffmpeg_logging();
    QApplication app(argc, argv);
    const double seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
                               ? qEnvironmentVariableIntValue("BENCH_SECONDS")
                               : 10;

    // Kept between runs: the 1080p file takes a while to make.
    const QString media = QDir::tempPath() + "/velmora-bench-media";
    QDir().mkpath(media);
    const QString main_file = media + "/main-1080p25.mkv";
    const QString sub_file = media + "/sub-360p25.mkv";
    if (!encode(main_file, "1920x1080", 240) || !encode(sub_file, "640x360", 240)) {
        std::fprintf(stderr, "ffmpeg could not make the test streams\n");
        return 1;
    }
    QStringList mounts;
    for (int i = 1; i <= 64; ++i)
        mounts << "--file" << QStringLiteral("/c%1/main=%2").arg(i).arg(main_file) << "--file"
               << QStringLiteral("/c%1/sub=%2").arg(i).arg(sub_file);
    QProcess server;
    server.start(QStringLiteral(RTSP_TEST_SERVER), mounts);
    server.waitForReadyRead(10000);
    const int port = server.readLine().trimmed().mid(5).toInt();
    if (port <= 0) {
        std::fprintf(stderr, "the RTSP test server did not start\n");
        return 1;
    }
    const QSize screen = QGuiApplication::primaryScreen()->size();
    std::printf("screen %dx%d, platform %s\n", screen.width(), screen.height(),
                qPrintable(QGuiApplication::platformName()));

    GridFigures sixteen;
    {
        write_cameras(port, 16);
        MainWindow window;
        start_maximised(window);
        sixteen = measure_grid(window, seconds);
        std::printf("16 cameras, grid, maximised: %.3f cores, pictures/s per view min %.1f "
                    "median %.1f, %d of %d views on the sub-stream\n",
                    sixteen.cores, sixteen.fps_min, sixteen.fps_median, sixteen.on_sub,
                    sixteen.views);
        std::fflush(stdout);

        // Enter on each camera: its main stream has had no client yet, and
        // the server starts it from a key picture, as cameras that begin each
        // session with one do. Then on each again: the main stream runs at
        // the server (kept after its last client left), and a new client
        // joins within its key-picture second. Each Enter at a random moment.
        std::mt19937 random(20261218);
        std::uniform_int_distribution<int> phase(0, 999);
        SwitchFigures first, joining;
        for (int index = 0; index < 16; ++index)
            switch_once(window, port, index, phase(random), false, first);
        for (int index = 0; index < 16; ++index)
            switch_once(window, port, index, phase(random), true, joining);
        print_switches("first session of each camera's main stream", first);
        print_switches("joining each running main stream", joining);
        window.stop_all();
    }

    {
        write_cameras(port, 64);
        MainWindow window;
        window.pager()->set_cells_per_page(16);
        start_maximised(window);
        const GridFigures paged = measure_grid(window, seconds);
        std::printf("64 cameras, pages of 16, maximised: %.3f cores (%.2f x the 16 alone), "
                    "pictures/s per view min %.1f, %d views\n",
                    paged.cores, paged.cores / sixteen.cores, paged.fps_min, paged.views);
        window.stop_all();
    }
    server.closeWriteChannel();
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
