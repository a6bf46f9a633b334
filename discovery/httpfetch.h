#pragma once

#include <atomic>
#include <chrono>
#include <string>

// One HTTP GET of an http URL: the whole body, or a failure with its reason.
// The connection and every stall while reading may each take at most
// `timeout`; an error status counts as a failure; only http is spoken, also
// on redirects.
struct HttpFetch {
    bool ok = false;
    std::string body;
    std::string error;
};

HttpFetch http_get(const std::string& url, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* abort = nullptr);
