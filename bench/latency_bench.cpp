// Glass-to-glass latency: the RTSP test server stamps each picture with its
// number and says when it sent it; the window's pixels are read back as the
// display server holds them. ffmpeg decoding the same stream is the floor.
// 1 and 4 cameras, for BENCH_SECONDS each.
#include "framepathsupport.h"

#include "view/zoomlabel.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>
#include <functional>

using namespace bench;

namespace
{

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

} // namespace

int main(int argc, char** argv)
{
    BenchApp bench_app(argc, argv);
    const double seconds = bench_seconds();
    QProcess stamped;
    const QString url = start_test_server(stamped, {"--stamp", "--mount", "/live=1280x720@25"});
    if (url.isEmpty())
        return 1;
    std::printf("%-10s %4s %8s %10s %10s %10s %10s %8s\n", "platform", "N", "fps/cam", "decode med",
                "decode p95", "glass med", "glass p95", "samples");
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
