// Peak memory of producing the targets of a /8 and feeding them through the
// scan's pool, with the network work replaced by a no-op.
#include "discovery/hostscan.h"

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace
{

// The kernel keeps this as a high-water mark that never falls, so the difference of two readings
// shows only growth beyond the earlier peak.
long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main()
{
    const long before = peak_rss_kib();
    std::atomic<uint64_t> checked{0};
    ScanOptions options;
    options.networks = std::vector<Ipv4Network>{{10u << 24, 8}};
    // The count is atomic because the pool's threads can run this check at the same time.
    options.check = [&checked](const std::string&) -> std::optional<FoundDevice> {
        ++checked;
        return std::nullopt;
    };
    const auto start = std::chrono::steady_clock::now();
    scan_rtsp_cameras_streaming([](const FoundDevice&) {}, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = peak_rss_kib();

    std::printf("%-28s %14s\n", "figure", "value");
    std::printf("%-28s %14llu\n", "targets fed (10.0.0.0/8)", (unsigned long long)checked.load());
    std::printf("%-28s %14d\n", "pool threads", options.max_workers);
    std::printf("%-28s %14.2f\n", "seconds", seconds);
    std::printf("%-28s %14ld\n", "peak RSS before (KiB)", before);
    std::printf("%-28s %14ld\n", "peak RSS after (KiB)", after);
    std::printf("%-28s %14ld\n", "growth (KiB)", after - before);
    // A /8 holds 2^24 = 16777216 addresses; less the network and broadcast addresses, 16777214
    // must be checked, or the exit status is 1.
    return checked.load() == 16777214 ? 0 : 1;
}
