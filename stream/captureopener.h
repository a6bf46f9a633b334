#pragma once

#include <opencv2/videoio.hpp>

#include <memory>
#include <string>

// Whether `url` names a network stream that the FFmpeg back end plays
// (rtsp, rtsps, http, https, rtmp, ...), compared without regard to case.
bool is_network_stream_url(const std::string& url);

// Creates the capture for one opening attempt. Network streams are opened by
// the FFmpeg back end alone, with its open and read time-outs set, so an
// opener never lives longer than `open_timeout_ms` and a read never blocks
// longer than `read_timeout_ms`. Any other URL goes through the library's own
// choice of back end, one such opening at a time in the process: some of the
// back ends it falls through to are not safe to enter from two threads.
// `packets` opens a network stream for its compressed packets (the library
// does not decode them). Throws what the library throws.
std::unique_ptr<cv::VideoCapture> create_capture(const std::string& url, int open_timeout_ms,
                                                 int read_timeout_ms, bool packets = false);
