#include "stream/streamsource.h"

#include "stream/captureopener.h"

#include <opencv2/videoio.hpp>

StreamSource::Opening StreamSource::open_network(const std::string& url,
                                                 const std::atomic<bool>& running,
                                                 int open_timeout_ms, int read_timeout_ms)
{
    NetworkStream::Opening opened =
        NetworkStream::open(url, running, open_timeout_ms, read_timeout_ms);
    Opening result;
    result.failure = opened.failure;
    result.codec = std::move(opened.codec);
    if (opened.stream) {
        result.source.reset(new StreamSource);
        result.source->_network = std::move(opened.stream);
    }
    return result;
}

std::unique_ptr<StreamSource> StreamSource::open_capture(const std::string& url)
{
    std::unique_ptr<StreamSource> source(new StreamSource);
    source->_capture = create_capture(url);
    try {
        // Only back ends with a queue of their own take this; it keeps it short.
        source->_capture->set(cv::CAP_PROP_BUFFERSIZE, 1);
    } catch (...) {
    }
    return source;
}

StreamSource::~StreamSource()
{
    if (!_capture)
        return;
    try {
        _capture->release();
    } catch (...) {
    }
}

bool StreamSource::is_opened() const
{
    if (_network)
        return true;
    try {
        return _capture && _capture->isOpened();
    } catch (...) {
        return false;
    }
}

FrameSize StreamSource::announced_size() const
{
    if (_network)
        return _network->announced_size();
    try {
        return {int(_capture->get(cv::CAP_PROP_FRAME_WIDTH)),
                int(_capture->get(cv::CAP_PROP_FRAME_HEIGHT))};
    } catch (...) {
        return {0, 0};
    }
}

bool StreamSource::read(Frame& frame)
{
    try {
        if (_network)
            return _network->read(frame);
        // Read into the frame's memory when it has some (a pooled picture).
        cv::Mat picture = frame.bgr();
        if (!_capture->isOpened() || !_capture->read(picture) || picture.empty())
            return false;
        frame = Frame(picture);
        return true;
    } catch (...) {
        // An error inside a library counts as a failed read.
    }
    return false;
}
