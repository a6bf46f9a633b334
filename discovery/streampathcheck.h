#pragma once

#include "discovery/rtspprobe.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Most servers acknowledge OPTIONS for any path, so an acknowledged row of
// the path table need not play. DESCRIBE tells: a path that plays answers
// with its session description, or asks for credentials.

// A DESCRIBE answer is read up to this size, head and body.
inline constexpr std::size_t RTSP_DESCRIBE_MAX_BYTES = 16 * 1024;

// Whether a DESCRIBE answer confirms its path: status 200 with a session
// description that has a video media line ("m=video"), or status 401.
bool describe_confirms_stream(const std::string& answer);

// The DESCRIBE answer for `uri` (head and as much of the body as its
// Content-Length gives, within RTSP_DESCRIBE_MAX_BYTES); empty on failure.
std::string rtsp_describe(const std::string& ip, uint16_t port, const std::string& uri,
                          std::chrono::milliseconds timeout,
                          const std::atomic<bool>* abort = nullptr);

// The path a found camera is added with: the first candidate, in table order,
// whose DESCRIBE confirms it; the first candidate when none does, or when a
// DESCRIBE goes unanswered; empty for no candidates.
std::string verified_stream_path(const std::string& ip, uint16_t port,
                                 const std::vector<StreamCandidate>& candidates,
                                 std::chrono::milliseconds timeout = RTSP_PROBE_TIMEOUT,
                                 const std::atomic<bool>* abort = nullptr);
