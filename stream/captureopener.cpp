/*
 * Tells network streams from other sources by their URL scheme, and opens captures one at a time.
 */
#include "stream/captureopener.h"

#include <algorithm>
#include <cctype>
#include <mutex>

bool is_network_stream_url(const std::string& url)
{
    static const char* const schemes[] = {"rtsp",  "rtsps", "rtsp+tls", "http", "https", "rtmp",
                                          "rtmps", "rtmpt", "rtp",      "srtp", "udp",   "tcp",
                                          "srt",   "mmsh",  "mmst",     "hls",  "tls"};
    const auto end = url.find("://");
    // A plain path such as /dev/video0 has no scheme and so is not a network stream.
    if (end == std::string::npos || end == 0)
        return false;
    std::string scheme = url.substr(0, end);
    // std::tolower needs an unsigned char value; a negative char would be undefined behaviour.
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(std::begin(schemes), std::end(schemes), scheme) != std::end(schemes);
}

std::unique_ptr<cv::VideoCapture> create_capture(const std::string& url)
{
    // Static, so all callers share it; it is released even if the constructor throws.
    static std::mutex fall_through_lock;
    std::lock_guard<std::mutex> guard(fall_through_lock);
    return std::make_unique<cv::VideoCapture>(url);
}
