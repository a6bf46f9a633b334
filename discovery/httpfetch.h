#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

// One HTTP exchange with an http URL: the whole body, or a failure with its
// reason. The connection and every stall while reading may each take at most
// `timeout`, the whole exchange at most HTTP_TOTAL_LIMIT, and the body at
// most HTTP_BODY_LIMIT bytes: a peer that sends without end costs neither
// memory nor time. Only http is spoken, also on redirects.
struct HttpFetch {
    bool ok = false;
    long status = 0; // the HTTP status, when an answer came
    std::string body;
    std::string error;
};

inline constexpr std::size_t HTTP_BODY_LIMIT = 256 * 1024;
inline constexpr std::chrono::milliseconds HTTP_TOTAL_LIMIT{5000};

// A GET; an error status counts as a failure.
HttpFetch http_get(const std::string& url, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* abort = nullptr);

// Credentials for HTTP digest authentication, offered only when the server
// asks for it with a 401 (never sent as Basic, never in the clear).
struct HttpDigestLogin {
    std::string user;
    std::string password;
};

// A POST of `body`. Any answer counts as done (`ok`), whatever its status,
// since SOAP faults come with error statuses; `status` tells them apart.
// Redirects are not followed, so the body goes only where it was sent.
HttpFetch http_post(const std::string& url, const std::string& body,
                    const std::string& content_type, std::chrono::milliseconds timeout,
                    const HttpDigestLogin* login = nullptr,
                    const std::atomic<bool>* abort = nullptr);
