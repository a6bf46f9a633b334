// The frame path against the decode-only floor: N cameras maximised, every
// one on one page, against N ffmpeg processes decoding the same 720p25 H.264
// to nothing with one thread each; three rounds each, taking turns, medians.
//   ratio_bench [--cameras N]    N alone, without the floor (for a profiler)
#include "framepathsupport.h"

#include <QGuiApplication>

#include <cstdio>

using namespace bench;

int main(int argc, char** argv)
{
    BenchApp bench_app(argc, argv);
    const double seconds = bench_seconds();
    const QStringList args = bench_app.app().arguments();
    FileStreams streams;
    if (!streams.start(false))
        return 1;
    const auto url_of = [&streams](const std::string& name) { return streams.url_of(name); };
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
    return 0;
}
