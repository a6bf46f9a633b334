#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

// One HTTP GET of an http URL: the whole body, or a failure with its reason.
// The connection and every stall while reading may each take at most
// `timeout`, the whole fetch at most HTTP_TOTAL_LIMIT, and the body at most
// HTTP_BODY_LIMIT bytes: a peer that sends without end costs neither memory
// nor time. An error status counts as a failure; only http is spoken, also
// on redirects.
struct HttpFetch {
    bool ok = false;
    std::string body;
    std::string error;
};

inline constexpr std::size_t HTTP_BODY_LIMIT = 256 * 1024;
inline constexpr std::chrono::milliseconds HTTP_TOTAL_LIMIT{5000};

HttpFetch http_get(const std::string& url, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* abort = nullptr);
