// The window under load: 8 cameras for BENCH_SECONDS and 16 for 45 s, with
// memory at 15 s and 45 s, lag, skipped frames and how long a queued action
// waits in the window's thread.
#include "framepathsupport.h"

#include <QGuiApplication>

#include <cstdio>

using namespace bench;

namespace
{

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

} // namespace

int main(int argc, char** argv)
{
    BenchApp bench_app(argc, argv);
    const double seconds = bench_seconds();
    FileStreams streams;
    if (!streams.start(false))
        return 1;
    std::vector<Row> rows;
    rows.push_back(measure_overload(streams.url_of("720p25"), "720p25", 8, seconds));
    rows.push_back(measure_overload(streams.url_of("720p25"), "720p25", 16, 45));
    std::printf("%-22s %4s %8s %8s %8s %8s %9s %9s %9s %10s %10s\n", "what", "N", "cpu/cam",
                "fps/cam", "lag med", "lag p95", "skip/cam", "act p95", "act max", "RSS 15s",
                "RSS 45s");
    for (const Row& r : rows)
        std::printf("%-22s %4d %8.3f %8.2f %8.1f %8.1f %9.1f %9.1f %9.1f %10ld %10ld\n",
                    r.what.c_str(), r.cameras, r.cpu_per_camera, r.fps_per_camera, r.lag_median_ms,
                    r.lag_p95_ms, r.skipped_per_camera, r.action_wait_p95_ms, r.action_wait_max_ms,
                    r.rss_15s_kib, r.rss_45s_kib);
    return 0;
}
