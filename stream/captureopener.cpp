#include "stream/captureopener.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

bool is_network_stream_url(const std::string& url)
{
    static const char* const schemes[] = {"rtsp",  "rtsps", "rtsp+tls", "http", "https", "rtmp",
                                          "rtmps", "rtmpt", "rtp",      "srtp", "udp",   "tcp",
                                          "srt",   "mmsh",  "mmst",     "hls",  "tls"};
    const auto end = url.find("://");
    if (end == std::string::npos || end == 0)
        return false;
    std::string scheme = url.substr(0, end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(std::begin(schemes), std::end(schemes), scheme) != std::end(schemes);
}

std::unique_ptr<cv::VideoCapture> create_capture(const std::string& url, int open_timeout_ms,
                                                 int read_timeout_ms, bool packets)
{
    if (is_network_stream_url(url)) {
        std::vector<int> params = {cv::CAP_PROP_OPEN_TIMEOUT_MSEC, std::max(1, open_timeout_ms),
                                   cv::CAP_PROP_READ_TIMEOUT_MSEC, std::max(1, read_timeout_ms)};
        if (packets)
            params.insert(params.end(), {cv::CAP_PROP_FORMAT, -1});
        return std::make_unique<cv::VideoCapture>(url, cv::CAP_FFMPEG, params);
    }
    static std::mutex fall_through_lock;
    std::lock_guard<std::mutex> guard(fall_through_lock);
    return std::make_unique<cv::VideoCapture>(url);
}
