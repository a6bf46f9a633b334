// The frame path against the decode-only floor.
//
// Serves pre-encoded H.264 (made once with ffmpeg) from the RTSP test server
// on 127.0.0.1, then measures side by side:
//   - the floor: ffmpeg decoding the stream single-threaded to nothing;
//   - the program's own path, headless: N cameras in the main window's grid,
//     each played by its worker and presented by the window's frame routing;
//   - time to first frame after Start, beside ffmpeg's first decoded frame;
//   - peak memory with 25 idle cameras and with 16 playing.
// Prints one table and writes it as CSV (framepath_bench.csv).
//
// --opening measures Start All to each camera's first picture on screen:
// 16 healthy cameras, then 4 that accept the connection and never answer
// beside 12 healthy ones (which must all play, and keep playing).
//
// --overload runs only the overload figures: 8 cameras for BENCH_SECONDS and
// 16 for 45 s, with memory at 15 s and 45 s, lag, skipped frames and how long
// a queued action waits in the window's thread. BENCH_PLATFORM picks the
// platform (offscreen by default; xcb for a real window, as
// bench/real_window.sh runs it under Xvfb and openbox).
#include "benchsupport.h"
#include "gui/gridpager.h"
#include "gui/mainwindow.h"
#include "stream/ffmpeglogging.h"
#include "view/zoomlabel.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
using bench::cpu_seconds;
using bench::percentile;
using bench::self_cpu;
using bench::wait_until;

struct Row {
    std::string what;
    std::string stream;
    int cameras = 0;
    double cpu_per_camera = 0;     // CPU seconds per second of video per camera
    double gui_cpu_per_camera = 0; // of which in the window's thread
    double fps_per_camera = 0;     // frames delivered per second per camera
    double lag_median_ms = -1;
    double lag_p95_ms = -1;
    double skipped_per_camera = -1; // frames replaced while waiting for the window
    double action_wait_p95_ms = -1; // a queued call's wait in the window's thread
    double action_wait_max_ms = -1;
    long rss_15s_kib = -1;
    long rss_45s_kib = -1;
    double first_frame_s = -1;
    long peak_rss_kib = -1;
};

// The calling thread's own CPU seconds: in the window's thread, the frame
// path's conversion, scaling and painting without the decoding.
double thread_cpu()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return cpu_seconds(u);
}

// Runs a program to its end; its CPU seconds and wall seconds.
bool run_child(const QStringList& argv, double* cpu, double* wall)
{
    // Made before the fork: the child of a threaded process only calls exec.
    std::vector<QByteArray> bytes;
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
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    *wall = std::chrono::duration<double>(Clock::now() - start).count();
    *cpu = cpu_seconds(usage);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The floor for N cameras: N ffmpeg processes decoding the stream to nothing
// at once, one decoding thread each; CPU seconds per second per camera.
double floor_cpu(const QString& url, int n, double seconds)
{
    std::vector<std::thread> runs;
    std::vector<double> cpu(std::size_t(n), 0.0);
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

// Watches every camera's frames: how long each waited between its worker's
// hand-over and the end of the window's presentation of it.
class FrameWatch : public QObject
{
public:
    explicit FrameWatch(MainWindow& window)
    {
        for (const auto& cam : window.cameras()) {
            StreamThread* worker = cam->thread.get();
            _workers.push_back(worker);
            int* presented = &_presented[worker];
            // Connected after the window's own handler: runs once it presented the frame.
            connect(worker, &StreamThread::frame_received, this, [this, worker, presented] {
                ++*presented;
                if (!_first_presented)
                    _first_presented = Clock::now();
                if (_measuring)
                    _lags.push_back(std::chrono::duration<double, std::milli>(
                                        Clock::now() - worker->handed_over_at())
                                        .count());
            });
        }
    }

    void begin()
    {
        _measuring = true;
        _lags.clear();
        for (StreamThread* worker : _workers) {
            _presented[worker] = 0;
            _skipped_at_begin[worker] = worker->skipped_frames();
        }
    }
    int presented_min() const
    {
        int least = INT32_MAX;
        for (const auto& [worker, n] : _presented)
            least = std::min(least, n);
        return least;
    }
    int presented_total() const
    {
        int total = 0;
        for (const auto& [worker, n] : _presented)
            total += n;
        return total;
    }
    int skipped_total() const
    {
        int total = 0;
        for (StreamThread* worker : _workers)
            total += worker->skipped_frames() - _skipped_at_begin.at(worker);
        return total;
    }
    const std::vector<double>& lags() const { return _lags; }
    std::optional<Clock::time_point> first_presented() const { return _first_presented; }

private:
    std::vector<StreamThread*> _workers;
    std::map<StreamThread*, int> _presented;
    std::map<StreamThread*, int> _skipped_at_begin;
    std::vector<double> _lags;
    bool _measuring = false;
    std::optional<Clock::time_point> _first_presented;
};

// Posts a call into the window's thread every 100 ms from a thread of its
// own and notes how long each waited there: what a click or a toolbar
// action waits while the cameras play.
class ActionProbe
{
public:
    explicit ActionProbe(QObject* gui) : _gui(gui)
    {
        _thread = std::thread([this] {
            while (!_stop) {
                const auto posted = Clock::now();
                QMetaObject::invokeMethod(
                    _gui,
                    [this, posted] {
                        std::lock_guard<std::mutex> guard(_lock);
                        _waits.push_back(
                            std::chrono::duration<double, std::milli>(Clock::now() - posted)
                                .count());
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~ActionProbe()
    {
        _stop = true;
        _thread.join();
    }
    void begin()
    {
        std::lock_guard<std::mutex> guard(_lock);
        _waits.clear();
    }
    std::vector<double> waits() const
    {
        std::lock_guard<std::mutex> guard(_lock);
        return _waits;
    }

private:
    QObject* _gui;
    std::atomic<bool> _stop{false};
    mutable std::mutex _lock;
    std::vector<double> _waits;
    std::thread _thread;
};

// The frame number that the test server's --stamp wrote into a picture's top
// ninth: 16 blocks side by side, sampled at their centres along one row of
// 32-bit pixels; -1 when the parity does not hold (a picture not stamped, or
// caught half drawn).
int read_stamp(const std::function<int(int x)>& brightness, int width)
{
    unsigned code = 0;
    for (int i = 0; i < 16; ++i)
        if (brightness(int((i + 0.5) * width / 16)) > 128)
            code |= 1u << i;
    if (__builtin_popcount(code) % 2 != 0)
        return -1;
    return int(code & 0x7fff);
}

int stamp_of(const Frame& frame)
{
    if (const PlanarPicture* planar = frame.planar()) {
        // The stamp is black and white: its luma tells as well as green.
        const uint8_t* row = planar->data[0] + std::ptrdiff_t(frame.rows / 18) * planar->stride[0];
        return read_stamp([row](int x) { return int(row[x]); }, frame.cols);
    }
    const cv::Mat& picture = frame.bgr();
    if (picture.empty() || picture.type() != CV_8UC3)
        return -1;
    const cv::Vec3b* row = picture.ptr<cv::Vec3b>(frame.rows / 18);
    return read_stamp([row](int x) { return int(row[x][1]); }, frame.cols);
}

// Glass-to-glass: when each stamped frame left the server, when the worker
// handed its decoded picture over, and when it was on the screen, read back
// from the window's pixels as the display server holds them.
class LatencyWatch : public QObject
{
public:
    LatencyWatch(MainWindow& window, QProcess& server) : _window(window)
    {
        connect(&server, &QProcess::readyReadStandardOutput, this, [this, &server] {
            while (server.canReadLine()) {
                const QList<QByteArray> words = server.readLine().trimmed().split(' ');
                if (words.size() == 3 && words[0] == "SENT")
                    _sent[words[1].toInt()] = words[2].toLongLong();
            }
        });
        for (const auto& cam : window.cameras()) {
            StreamThread* worker = cam->thread.get();
            connect(worker, &StreamThread::frame_received, this, [this, worker](const Frame& f) {
                const int n = stamp_of(f);
                if (_measuring && n >= 0)
                    _decoded.push_back({n, micros(worker->handed_over_at())});
            });
        }
        _last_seen.assign(window.cameras().size(), -1);
        connect(&_poll, &QTimer::timeout, this, &LatencyWatch::look);
        _poll.setTimerType(Qt::PreciseTimer);
    }
    void begin()
    {
        _measuring = true;
        _poll.start(2);
    }
    void end()
    {
        _measuring = false;
        _poll.stop();
    }
    // Milliseconds from sending to the event, for every event whose frame's
    // sending is known.
    std::vector<double> decoded() const { return delays(_decoded); }
    std::vector<double> shown() const { return delays(_shown); }

private:
    struct Event {
        int number;
        long long at_us;
    };
    static long long micros(Clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    }
    std::vector<double> delays(const std::vector<Event>& events) const
    {
        std::vector<double> result;
        for (const Event& e : events)
            if (const auto it = _sent.find(e.number); it != _sent.end())
                result.push_back(double(e.at_us - it->second) / 1000.0);
        return result;
    }
    void look()
    {
        QScreen* screen = _window.screen();
        const auto& cameras = _window.cameras();
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            ZoomLabel* view = cameras[i]->label;
            if (!view)
                continue;
            const QSize picture = view->pixmap().size();
            if (picture.isEmpty())
                continue;
            // The label centres its pixmap.
            const QPoint corner((view->width() - picture.width()) / 2,
                                (view->height() - picture.height()) / 2);
            const QPoint at = view->mapTo(&_window, corner + QPoint(0, picture.height() / 18));
            const QImage line =
                screen->grabWindow(_window.winId(), at.x(), at.y(), picture.width(), 1)
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            if (line.width() < picture.width())
                continue;
            const QRgb* pixels = reinterpret_cast<const QRgb*>(line.constScanLine(0));
            const int n = read_stamp([pixels](int x) { return qGreen(pixels[x]); }, line.width());
            if (n >= 0 && n != _last_seen[i]) {
                _last_seen[i] = n;
                _shown.push_back({n, micros(Clock::now())});
            }
        }
    }

    MainWindow& _window;
    QTimer _poll;
    bool _measuring = false;
    std::map<int, long long> _sent;
    std::vector<Event> _decoded;
    std::vector<Event> _shown;
    std::vector<int> _last_seen;
};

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

// The floor of the latency: ffmpeg itself decoding the stamped stream (one
// decoding thread, as in the CPU floor), its pictures' top ninth read from
// its output as they come; milliseconds from sending to each picture.
std::vector<double> ffmpeg_latency(QProcess& server, const QString& url, double seconds)
{
    std::map<int, long long> sent;
    const auto read_sent = [&] {
        while (server.canReadLine()) {
            const QList<QByteArray> words = server.readLine().trimmed().split(' ');
            if (words.size() == 3 && words[0] == "SENT")
                sent[words[1].toInt()] = words[2].toLongLong();
        }
    };
    const QMetaObject::Connection reading =
        QObject::connect(&server, &QProcess::readyReadStandardOutput, read_sent);
    QProcess ffmpeg;
    std::vector<std::pair<int, long long>> decoded;
    constexpr int width = 1280, band = 720 / 9;
    QObject::connect(&ffmpeg, &QProcess::readyReadStandardOutput, [&] {
        while (ffmpeg.bytesAvailable() >= width * band) {
            const QByteArray picture = ffmpeg.read(width * band);
            const auto* row =
                reinterpret_cast<const uchar*>(picture.constData()) + width * band / 2;
            const int n = read_stamp([row](int x) { return int(row[x]); }, width);
            if (n >= 0)
                decoded.push_back({n, std::chrono::duration_cast<std::chrono::microseconds>(
                                          Clock::now().time_since_epoch())
                                          .count()});
        }
    });
    ffmpeg.start("ffmpeg",
                 {"-hide_banner", "-loglevel", "error", "-threads", "1", "-rtsp_transport", "tcp",
                  "-i", url, "-t", QString::number(seconds), "-an", "-vf", "crop=iw:ih/9:0:0", "-f",
                  "rawvideo", "-pix_fmt", "gray", "-"});
    wait_until([&] { return ffmpeg.state() == QProcess::NotRunning; }, int(seconds * 1000) + 15000);
    wait_until([] { return false; }, 300);
    read_sent();
    QObject::disconnect(reading);
    // The first second goes to the wait for a key frame, not to decoding.
    if (decoded.size() > 25)
        decoded.erase(decoded.begin(), decoded.begin() + 25);
    std::vector<double> delays;
    for (const auto& [n, at] : decoded)
        if (const auto it = sent.find(n); it != sent.end())
            delays.push_back(double(at - it->second) / 1000.0);
    return delays;
}

// Latency with N cameras on the stamped live stream.
void measure_latency(QProcess& server, const QString& url, int n, double seconds)
{
    write_cameras(url, n);
    MainWindow window;
    window.show();
    LatencyWatch watch(window, server);
    FrameWatch frames(window);
    window.start_all();
    if (!wait_until([&] { return frames.presented_min() > 0; }, 30000))
        std::fprintf(stderr, "not every camera delivered a frame\n");
    wait_until([] { return false; }, 1000); // settle
    frames.begin();
    watch.begin();
    const auto t0 = Clock::now();
    wait_until([] { return false; }, int(seconds * 1000));
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    watch.end();
    wait_until([] { return false; }, 500); // the last SENT lines
    const std::vector<double> decoded = watch.decoded(), shown = watch.shown();
    std::printf("%-10s %4d %8.2f %10.1f %10.1f %10.1f %10.1f %8zu\n",
                qPrintable(QGuiApplication::platformName()), n,
                double(frames.presented_total()) / elapsed / n, percentile(decoded, 0.5),
                percentile(decoded, 0.95), percentile(shown, 0.5), percentile(shown, 0.95),
                shown.size());
    std::fflush(stdout);
    window.stop_all();
}

Row measure_program(const QString& url, const std::string& stream, int n, double seconds)
{
    write_cameras(url, n);
    Row row{"velmora", stream, n};
    MainWindow window;
    // Maximised, every camera on one page: each one plays and is seen.
    window.pager()->set_cells_per_page(16);
    window.showMaximized();
    FrameWatch watch(window);
    window.start_all();
    if (!wait_until([&] { return watch.presented_min() > 0; }, 30000))
        std::fprintf(stderr, "not every camera delivered a frame\n");
    wait_until([] { return false; }, 1000); // settle
    watch.begin();
    const double cpu0 = self_cpu();
    const double gui0 = thread_cpu();
    const auto t0 = Clock::now();
    wait_until([] { return false; }, int(seconds * 1000));
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = self_cpu() - cpu0;
    row.cpu_per_camera = cpu / elapsed / n;
    row.gui_cpu_per_camera = (thread_cpu() - gui0) / elapsed / n;
    row.fps_per_camera = double(watch.presented_total()) / elapsed / n;
    row.lag_median_ms = percentile(watch.lags(), 0.5);
    row.lag_p95_ms = percentile(watch.lags(), 0.95);
    row.skipped_per_camera = double(watch.skipped_total()) / n;
    window.stop_all();
    return row;
}

// N cameras for `seconds` of play, measured from Start All: frames, lag,
// skipped frames, the window thread's answer time, memory at 15 s and 45 s,
// and how long Stop All takes.
Row measure_overload(const QString& url, const std::string& stream, int n, double seconds)
{
    write_cameras(url, n);
    Row row{"velmora " + std::string(qPrintable(QGuiApplication::platformName())), stream, n};
    MainWindow window;
    window.show();
    FrameWatch watch(window);
    ActionProbe probe(&window);
    const auto start = Clock::now();
    window.start_all();
    watch.begin();
    probe.begin();
    const double cpu0 = self_cpu();
    const auto at = [&](double s) { return start + std::chrono::duration<double>(s); };
    for (const double mark : {15.0, 45.0}) {
        if (mark > seconds)
            break;
        wait_until([&] { return Clock::now() >= at(mark); }, int(mark * 1000) + 1000);
        (mark == 15.0 ? row.rss_15s_kib : row.rss_45s_kib) = resident_kib();
    }
    wait_until([&] { return Clock::now() >= at(seconds); }, int(seconds * 1000) + 1000);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    row.cpu_per_camera = (self_cpu() - cpu0) / elapsed / n;
    row.fps_per_camera = double(watch.presented_total()) / elapsed / n;
    row.lag_median_ms = percentile(watch.lags(), 0.5);
    row.lag_p95_ms = percentile(watch.lags(), 0.95);
    row.skipped_per_camera = double(watch.skipped_total()) / n;
    const std::vector<double> waits = probe.waits();
    row.action_wait_p95_ms = percentile(waits, 0.95);
    row.action_wait_max_ms = waits.empty() ? -1 : *std::max_element(waits.begin(), waits.end());
    const auto stop_start = Clock::now();
    window.stop_all();
    std::fprintf(stderr, "%d cameras: Stop All took %.2f s\n", n,
                 std::chrono::duration<double>(Clock::now() - stop_start).count());
    return row;
}

double program_first_frame(const QString& url)
{
    write_cameras(url, 1);
    MainWindow window;
    window.show();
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

long memory_child(const QString& self, const QString& mode, const QString& url)
{
    QProcess child;
    child.start(self, {"--memory", mode, url});
    child.waitForFinished(120000);
    return child.readAllStandardOutput().trimmed().toLong();
}

int memory_mode(const QString& mode, const QString& url)
{
    const int n = mode == "idle25" ? 25 : 16;
    write_cameras(url, n);
    MainWindow window;
    window.show();
    if (mode != "idle25")
        window.start_all();
    wait_until([] { return false; }, mode == "idle25" ? 1000 : 8000);
    window.stop_all();
    // The high-water mark of this process image (ru_maxrss would include the
    // parent's size at the fork that started this process).
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("%ld\n", line.mid(6).trimmed().split(' ').first().toLong());
    return 0;
}

// Starts the RTSP test server with `arguments` (one mount "/live"); its
// address, or an empty text when it did not start.
QString start_test_server(QProcess& server, const QStringList& arguments)
{
    server.start(QStringLiteral(RTSP_TEST_SERVER), arguments);
    server.waitForReadyRead(10000);
    const int port = server.readLine().trimmed().mid(5).toInt();
    if (port <= 0) {
        std::fprintf(stderr, "the RTSP test server did not start\n");
        return {};
    }
    return QStringLiteral("rtsp://127.0.0.1:%1/live").arg(port);
}

// Start All to the first picture of every camera in the list at `urls`; the
// figures are those of the cameras whose URL is healthy. Returns the seconds
// to the last healthy camera's first picture (-1 when one never played), and
// sets `kept_playing` to whether every healthy camera still presented
// pictures in the `hold_s` seconds after that.
double opening_round(const std::vector<QString>& urls, const std::vector<bool>& healthy,
                     double hold_s, bool* kept_playing)
{
    QByteArray json = "[";
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const QUrl parsed(urls[i]);
        json +=
            QStringLiteral(R"(%1{"ip":"%2","port":%3,"stream_path":"%4","resolution":[640,360]})")
                .arg(i ? "," : "")
                .arg(parsed.host())
                .arg(parsed.port())
                .arg(parsed.path().mid(1))
                .toUtf8();
    }
    QDir().mkpath(QDir::homePath() + "/.velmora");
    QFile file(QDir::homePath() + "/.velmora/cameras.json");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(json + "]");
    file.close();

    MainWindow window;
    // Every camera on one page: each one is seen, so each one decodes.
    window.pager()->set_cells_per_page(16);
    window.show();
    std::vector<std::optional<Clock::time_point>> first(urls.size());
    std::vector<int> presented(urls.size(), 0);
    QObject watch;
    for (std::size_t i = 0; i < urls.size(); ++i)
        QObject::connect(window.cameras()[i]->thread.get(), &StreamThread::frame_received, &watch,
                         [&, i] {
                             ++presented[i];
                             if (!first[i])
                                 first[i] = Clock::now();
                         });
    const auto start = Clock::now();
    window.start_all();
    auto all_played = [&] {
        for (std::size_t i = 0; i < urls.size(); ++i)
            if (healthy[i] && !first[i])
                return false;
        return true;
    };
    wait_until(all_played, 30000);
    double last = 0;
    for (std::size_t i = 0; i < urls.size(); ++i)
        if (healthy[i])
            last = first[i]
                       ? std::max(last, std::chrono::duration<double>(*first[i] - start).count())
                       : -1;
    if (last >= 0 && kept_playing) {
        std::vector<int> before = presented;
        wait_until([] { return false; }, int(hold_s * 1000));
        *kept_playing = true;
        for (std::size_t i = 0; i < urls.size(); ++i)
            if (healthy[i] && presented[i] - before[i] < int(hold_s * 20))
                *kept_playing = false;
    }
    window.stop_all();
    return all_played() ? last : -1;
}

int opening_mode(int rounds, bool key_on_play)
{
    QProcess server;
    QStringList arguments{"--mount", "/live=640x360@25"};
    if (key_on_play)
        arguments << "--key-on-play";
    const QString live = start_test_server(server, arguments);
    if (live.isEmpty())
        return 1;
    // Hung cameras: listeners that accept at the kernel and never answer.
    std::vector<std::unique_ptr<QTcpServer>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<QTcpServer>());
        silent.back()->listen(QHostAddress::LocalHost);
    }
    std::printf("%s\n", key_on_play ? "the camera starts every session with a key frame"
                                    : "a key frame every second, whenever a session starts");
    std::printf("%-26s %6s %12s %12s %14s\n", "cameras", "rounds", "median (s)", "max (s)",
                "kept playing");
    for (const bool with_hung : {false, true}) {
        std::vector<QString> urls;
        std::vector<bool> healthy;
        for (int i = 0; i < 16; ++i) {
            const bool hung = with_hung && i % 4 == 0;
            urls.push_back(hung ? QStringLiteral("rtsp://127.0.0.1:%1/live")
                                      .arg(silent[std::size_t(i / 4)]->serverPort())
                                : live);
            healthy.push_back(!hung);
        }
        std::vector<double> lasts;
        bool kept = true;
        for (int r = 0; r < rounds; ++r) {
            bool kept_now = false;
            lasts.push_back(
                opening_round(urls, healthy, with_hung ? 5 : 0, with_hung ? &kept_now : nullptr));
            kept = kept && (!with_hung || kept_now);
        }
        std::printf("%-26s %6d %12.2f %12.2f %14s\n",
                    with_hung ? "4 hung + 12 healthy" : "16 healthy", rounds,
                    percentile(lasts, 0.5), *std::max_element(lasts.begin(), lasts.end()),
                    with_hung ? (kept ? "yes" : "NO") : "");
        std::fflush(stdout);
    }
    server.closeWriteChannel();
    server.waitForFinished(5000);
    return 0;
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
    // A camera error opens a modal box: note it and go on.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, &app, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
            box->done(QMessageBox::Ok);
        }
    });
    boxes.start(50);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--memory")
        return memory_mode(args[2], args[3]);

    const double seconds = qEnvironmentVariableIntValue("BENCH_SECONDS") > 0
                               ? qEnvironmentVariableIntValue("BENCH_SECONDS")
                               : 10;
    if (args.contains(QStringLiteral("--opening"))) {
        opening_mode(5, true);
        return opening_mode(5, false);
    }
    if (args.contains(QStringLiteral("--latency"))) {
        QProcess stamped;
        const QString url = start_test_server(stamped, {"--stamp", "--mount", "/live=1280x720@25"});
        if (url.isEmpty())
            return 1;
        std::printf("%-10s %4s %8s %10s %10s %10s %10s %8s\n", "platform", "N", "fps/cam",
                    "decode med", "decode p95", "glass med", "glass p95", "samples");
        const std::vector<double> floor = ffmpeg_latency(stamped, url, seconds);
        std::printf("%-10s %4d %8s %10.1f %10.1f %10s %10s %8zu\n", "ffmpeg", 1, "",
                    percentile(floor, 0.5), percentile(floor, 0.95), "", "", floor.size());
        std::fflush(stdout);
        for (const int n : {1, 4})
            measure_latency(stamped, url, n, seconds);
        stamped.closeWriteChannel();
        stamped.waitForFinished(5000);
        return 0;
    }
    QTemporaryDir media;
    struct Stream {
        std::string name;
        QString size;
        QString file;
        int seconds; // long enough for every run of the benchmark on it
    };
    const bool overload = args.contains(QStringLiteral("--overload"));
    const bool ratio = args.contains(QStringLiteral("--ratio"));
    std::vector<Stream> streams{{"720p25", "1280x720", media.filePath("720p.mkv"), 300}};
    if (!overload && !ratio)
        streams.push_back({"1080p25", "1920x1080", media.filePath("1080p.mkv"), 120});
    for (const Stream& s : streams) {
        double cpu = 0, wall = 0;
        if (!run_child(QStringList{"ffmpeg"} +
                           bench::test_stream_arguments(s.size, s.seconds, s.file),
                       &cpu, &wall)) {
            std::fprintf(stderr, "ffmpeg could not make %s\n", s.name.c_str());
            return 1;
        }
    }
    QProcess server;
    QStringList mounts{"--file", "/hd=" + streams[0].file};
    if (!overload && !ratio)
        mounts << "--file"
               << "/fhd=" + streams[1].file;
    server.start(QStringLiteral(RTSP_TEST_SERVER), mounts);
    server.waitForReadyRead(10000);
    const int port = server.readLine().trimmed().mid(5).toInt();
    if (port <= 0) {
        std::fprintf(stderr, "the RTSP test server did not start\n");
        return 1;
    }
    const auto url_of = [port](const std::string& name) {
        return QStringLiteral("rtsp://127.0.0.1:%1/%2")
            .arg(port)
            .arg(name == "720p25" ? "hd" : "fhd");
    };

    std::vector<Row> rows;
    if (ratio) {
        const QByteArray platform = QGuiApplication::platformName().toUtf8();
        // --cameras N measures N cameras alone, without the floor (for a profiler).
        const int only = args.indexOf(QStringLiteral("--cameras"));
        const std::vector<int> counts = only > 0 && only + 1 < args.size()
                                            ? std::vector<int>{args[only + 1].toInt()}
                                            : std::vector<int>{1, 4, 8};
        std::printf("%-10s %4s %8s %8s %9s %6s %8s %9s %9s %9s\n", "platform", "N", "cpu/cam",
                    "gui/cam", "floor/cam", "ratio", "fps/cam", "skip/cam", "lag med", "lag p95");
        // Floor and program take turns, three rounds each, and the medians
        // are compared: a busy neighbour on the machine then weighs on both.
        const int rounds = only > 0 ? 1 : 3;
        for (const int n : counts) {
            std::vector<double> floors, cpus, guis, fps, skips, lag50, lag95;
            for (int round = 0; round < rounds; ++round) {
                if (only <= 0)
                    floors.push_back(floor_cpu(url_of("720p25"), n, seconds));
                const Row r = measure_program(url_of("720p25"), "720p25", n, seconds);
                cpus.push_back(r.cpu_per_camera);
                guis.push_back(r.gui_cpu_per_camera);
                fps.push_back(r.fps_per_camera);
                skips.push_back(r.skipped_per_camera);
                lag50.push_back(r.lag_median_ms);
                lag95.push_back(r.lag_p95_ms);
            }
            const double floor = floors.empty() ? 1.0 : percentile(floors, 0.5);
            const double cpu = percentile(cpus, 0.5);
            std::printf("%-10s %4d %8.3f %8.3f %9.3f %6.2f %8.2f %9.1f %9.1f %9.1f\n",
                        platform.constData(), n, cpu, percentile(guis, 0.5), floor, cpu / floor,
                        percentile(fps, 0.5), percentile(skips, 0.5), percentile(lag50, 0.5),
                        percentile(lag95, 0.5));
            std::fflush(stdout);
        }
        server.closeWriteChannel();
        server.waitForFinished(5000);
        return 0;
    }
    if (overload) {
        rows.push_back(measure_overload(url_of("720p25"), "720p25", 8, seconds));
        rows.push_back(measure_overload(url_of("720p25"), "720p25", 16, 45));
    }
    for (const Stream& s : streams) {
        if (overload)
            break;
        double cpu = 0, wall = 0;
        run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", "1",
                   "-rtsp_transport", "tcp", "-i", url_of(s.name), "-t", QString::number(seconds),
                   "-f", "null", "-"},
                  &cpu, &wall);
        Row floor{"ffmpeg floor", s.name, 1};
        floor.cpu_per_camera = cpu / seconds;
        rows.push_back(floor);
    }
    for (const int n : {1, 4, 8, 16}) {
        if (overload)
            break;
        rows.push_back(measure_program(url_of("720p25"), "720p25", n, seconds));
    }
    if (overload) {
        server.closeWriteChannel();
        server.waitForFinished(5000);
        std::printf("%-22s %4s %8s %8s %8s %8s %9s %9s %9s %10s %10s\n", "what", "N", "cpu/cam",
                    "fps/cam", "lag med", "lag p95", "skip/cam", "act p95", "act max", "RSS 15s",
                    "RSS 45s");
        for (const Row& r : rows)
            std::printf("%-22s %4d %8.3f %8.2f %8.1f %8.1f %9.1f %9.1f %9.1f %10ld %10ld\n",
                        r.what.c_str(), r.cameras, r.cpu_per_camera, r.fps_per_camera,
                        r.lag_median_ms, r.lag_p95_ms, r.skipped_per_camera, r.action_wait_p95_ms,
                        r.action_wait_max_ms, r.rss_15s_kib, r.rss_45s_kib);
        return 0;
    }
    rows.push_back(measure_program(url_of("1080p25"), "1080p25", 1, seconds));

    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(program_first_frame(url_of("720p25")));
        double cpu = 0, wall = 0;
        run_child({"ffmpeg", "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                   url_of("720p25"), "-frames:v", "1", "-f", "null", "-"},
                  &cpu, &wall);
        theirs.push_back(wall);
    }
    Row first{"velmora first frame", "720p25", 1};
    first.first_frame_s = percentile(ours, 0.5);
    Row ffirst{"ffmpeg first frame", "720p25", 1};
    ffirst.first_frame_s = percentile(theirs, 0.5);
    rows.push_back(first);
    rows.push_back(ffirst);

    Row idle{"velmora idle memory", "720p25", 25};
    const QString self = QCoreApplication::applicationFilePath();
    idle.peak_rss_kib = memory_child(self, "idle25", url_of("720p25"));
    Row playing{"velmora playing memory", "720p25", 16};
    playing.peak_rss_kib = memory_child(self, "play16", url_of("720p25"));
    rows.push_back(idle);
    rows.push_back(playing);

    server.closeWriteChannel();
    server.waitForFinished(5000);

    const char* header = "what,stream,cameras,cpu_s_per_s_per_camera,fps_per_camera,lag_median_ms,"
                         "lag_p95_ms,skipped_per_camera,first_frame_s,peak_rss_kib";
    std::printf("%-24s %-8s %4s %9s %8s %9s %9s %8s %8s %10s\n", "what", "stream", "N", "cpu/cam",
                "fps/cam", "lag med", "lag p95", "skip/cam", "first s", "peak KiB");
    QFile csv("framepath_bench.csv");
    csv.open(QIODevice::WriteOnly);
    csv.write(QByteArray(header) + "\n");
    for (const Row& r : rows) {
        std::printf("%-24s %-8s %4d %9.3f %8.2f %9.1f %9.1f %8.1f %8.2f %10ld\n", r.what.c_str(),
                    r.stream.c_str(), r.cameras, r.cpu_per_camera, r.fps_per_camera,
                    r.lag_median_ms, r.lag_p95_ms, r.skipped_per_camera, r.first_frame_s,
                    r.peak_rss_kib);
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
