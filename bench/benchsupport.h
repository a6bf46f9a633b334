#pragma once

// What the benchmarks share: CPU seconds, quantiles, and waiting in the
// event loop without spinning.
#include <QEventLoop>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace bench
{

inline double cpu_seconds(const rusage& u)
{
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec +
           u.ru_stime.tv_usec / 1e6;
}

// The process's CPU seconds so far, every thread's.
inline double self_cpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpu_seconds(u);
}

// The value below which the share `p` of `v` lies; -1 for none.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// Runs the event loop until `done` or `ms` have passed, without spinning:
// the loop sleeps between events, and `done` is looked at every `check_ms`.
inline bool wait_until(const std::function<bool()>& done, int ms, int check_ms = 10)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(check_ms);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// ffmpeg's arguments that make `file`: `seconds` of its test picture at
// `size` ("1280x720"), H.264 at 25 pictures/s with a key picture every
// second and no B-frames, as cameras send.
inline QStringList test_stream_arguments(const QString& size, int seconds, const QString& file)
{
    return {"-hide_banner",
            "-loglevel",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            "testsrc2=size=" + size + ":rate=25",
            "-t",
            QString::number(seconds),
            "-c:v",
            "libx264",
            "-preset",
            "veryfast",
            "-tune",
            "zerolatency",
            "-g",
            "25",
            "-bf",
            "0",
            "-pix_fmt",
            "yuv420p",
            file};
}

// A home of the benchmark's own for the program (its list, its window, its
// recordings), without a session bus, so no secret store is asked.
class PrivateHome
{
public:
    PrivateHome()
    {
        qputenv("HOME", QFile::encodeName(_home.path()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    QString path() const { return _home.path(); }

private:
    QTemporaryDir _home;
};

} // namespace bench
