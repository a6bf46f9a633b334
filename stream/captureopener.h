#pragma once

#include <opencv2/videoio.hpp>

#include <memory>
#include <string>

// Whether `url` names a network stream (rtsp, rtsps, http, https, rtmp, ...),
// compared without regard to case. These are read by NetworkStream.
bool is_network_stream_url(const std::string& url);

// Creates the capture library's capture for what is not a network stream (a
// local device, a file), through the library's own choice of back end, one
// such opening at a time in the process: some of the back ends it falls
// through to are not safe to enter from two threads. Throws what the library
// throws.
std::unique_ptr<cv::VideoCapture> create_capture(const std::string& url);
