#include "stream/captureoptions.h"

#include <opencv2/core/utility.hpp>

#include <mutex>

void apply_capture_options()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Every camera has a thread of its own, and a view's conversion is
        // small: the library's pool of helper threads would only add wake-ups
        // and spinning beside them.
        cv::setNumThreads(1);
    });
}
