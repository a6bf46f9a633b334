#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// One acknowledged row of the stream path table.
struct StreamCandidate {
    std::string path;
    std::string label;
    // The picture size, where the device tells it (ONVIF); 0 when unknown.
    int width = 0;
    int height = 0;
    friend bool operator==(const StreamCandidate& a, const StreamCandidate& b)
    {
        return a.path == b.path && a.label == b.label && a.width == b.width && a.height == b.height;
    }
};

// The well-known camera stream paths, probed in this order. Row 14 repeats
// row 11 on purpose: both are probed and both are reported.
extern const std::array<StreamCandidate, 24> STREAM_PATH_TABLE;

inline constexpr std::chrono::milliseconds RTSP_PROBE_TIMEOUT{3000};
inline constexpr std::size_t RTSP_ANSWER_MAX_BYTES = 2048;

// "rtsp://{ip}:{port}/{path}" without any trailing "/".
std::string rtsp_request_uri(const std::string& ip, uint16_t port, const std::string& path);

// The request on the wire: request line, CSeq, User-Agent, empty line.
std::string rtsp_request_text(const std::string& method, const std::string& uri);

// UTF-8 text with every invalid byte sequence dropped.
std::string decode_utf8_dropping_invalid(const std::string& bytes);

// Whether an answer acknowledges: "RTSP/1.0" and "200" or "401" anywhere.
bool rtsp_answer_acknowledges(const std::string& answer_bytes);

// One request on a connection of its own; every failure is a plain no.
bool _send_rtsp_request(const std::string& ip, uint16_t port, const std::string& uri,
                        const std::string& method,
                        std::chrono::milliseconds timeout = RTSP_PROBE_TIMEOUT,
                        const std::atomic<bool>* abort = nullptr);

// The acknowledged rows of the table for this host and port, in table order.
// OPTIONS first, DESCRIBE only where OPTIONS is not acknowledged.
std::vector<StreamCandidate>
probe_rtsp_streams(const std::string& ip, uint16_t port,
                   std::chrono::milliseconds timeout = RTSP_PROBE_TIMEOUT,
                   const std::atomic<bool>* abort = nullptr);
