#pragma once

#include "discovery/founddevice.h"
#include "discovery/ipv4network.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

inline const std::vector<uint16_t> RTSP_SCAN_PORTS{554, 8554, 5544};

// What one target gives: a camera, or nothing.
using HostCheck = std::function<std::optional<FoundDevice>(const std::string& ip)>;

struct ScanOptions {
    std::chrono::milliseconds timeout_per_host{1000};
    int max_workers = 50;
    std::vector<uint16_t> ports = RTSP_SCAN_PORTS;
    // The networks to scan; the machine's own when not given.
    std::optional<std::vector<Ipv4Network>> networks;
    // The work for one target; check_host when not given.
    HostCheck check;
    // Set to end the scan early: no new target starts and waits end.
    const std::atomic<bool>* abort = nullptr;
    // Starts one pool thread; std::thread when not given (tests make it fail).
    std::function<std::thread(std::function<void()>)> start_thread;
};

// Checks the ports of one target in order; on the first that accepts, keeps
// that connection open and idle while the probe runs, and stops at the first
// port whose probe finds streams.
std::optional<FoundDevice> check_host(const std::string& ip, const std::vector<uint16_t>& ports,
                                      std::chrono::milliseconds timeout_per_host,
                                      const std::atomic<bool>* abort = nullptr);

// Scans every usable host of the networks with a pool of `max_workers`
// threads and calls `on_found` on the calling thread, one result at a time,
// in the order in which hosts finish. Returns when every target is done.
void scan_rtsp_cameras_streaming(const std::function<void(const FoundDevice&)>& on_found,
                                 const ScanOptions& options = {});
