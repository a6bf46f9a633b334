#pragma once

// What the frame-path benchmarks share: the program's window set up with a
// temporary home, the RTSP test server with pre-encoded streams, the floor of
// ffmpeg decoding to nothing, and the watches on the window's frames.
#include "benchsupport.h"
#include "gui/mainwindow.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bench
{

using Clock = std::chrono::steady_clock;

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
double thread_cpu();
// Runs a program to its end; its CPU seconds and wall seconds.
bool run_child(const QStringList& argv, double* cpu, double* wall);
// The floor for N cameras: N ffmpeg processes decoding the stream to nothing
// at once, one decoding thread each; CPU seconds per second per camera.
double floor_cpu(const QString& url, int n, double seconds);
// The resident memory of this process, in KiB.
long resident_kib();
// A list file of `n` cameras all playing `url`, in the temporary home.
void write_cameras(const QString& url, int n);
// Starts the RTSP test server with `arguments` (one mount "/live"); its
// address, or an empty text when it did not start.
QString start_test_server(QProcess& server, const QStringList& arguments);
// N cameras maximised, every one on one page, for `seconds`.
Row measure_program(const QString& url, const std::string& stream, int n, double seconds);
// BENCH_SECONDS, 10 by default.
double bench_seconds();

// The application of a benchmark: a temporary HOME, the platform of
// BENCH_PLATFORM (offscreen by default), FFmpeg's logging quietened, and
// any box a camera error opens noted and closed.
class BenchApp
{
public:
    BenchApp(int& argc, char** argv);
    QApplication& app() { return *_app; }

private:
    QTemporaryDir _home;
    std::unique_ptr<QApplication> _app;
};

// The RTSP test server playing pre-encoded H.264 made once with ffmpeg:
// "720p25" always, "1080p25" too when asked.
class FileStreams
{
public:
    bool start(bool with_1080p);
    ~FileStreams();
    QString url_of(const std::string& name) const;

private:
    QTemporaryDir _media;
    QProcess _server;
    int _port = 0;
};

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

} // namespace bench
