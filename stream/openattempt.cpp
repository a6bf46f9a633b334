#include "stream/openattempt.h"

namespace
{

void release_quietly(std::unique_ptr<cv::VideoCapture>& capture)
{
    if (!capture)
        return;
    try {
        capture->release();
    } catch (...) {
    }
    capture.reset();
}

} // namespace

void OpenAttempt::finish(std::unique_ptr<cv::VideoCapture> capture, std::string error)
{
    std::unique_ptr<cv::VideoCapture> unwanted;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_abandoned)
            unwanted = std::move(capture);
        else {
            _capture = std::move(capture);
            _error = std::move(error);
        }
        _finished = true;
    }
    _woken.notify_all();
    // Released outside the lock: closing a stream can take a while.
    release_quietly(unwanted);
}

void OpenAttempt::abandon()
{
    std::unique_ptr<cv::VideoCapture> unwanted;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _abandoned = true;
        unwanted = std::move(_capture);
    }
    release_quietly(unwanted);
}

std::unique_ptr<cv::VideoCapture> OpenAttempt::take_capture()
{
    std::lock_guard<std::mutex> guard(_lock);
    return std::move(_capture);
}

std::string OpenAttempt::error() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _error;
}
