#include "stream/captureoptions.h"

#include <opencv2/core/utility.hpp>

#include <cstdlib>
#include <mutex>

void apply_capture_options()
{
    static std::once_flag once;
    // Set before any capture exists; the back end reads it at every open.
    std::call_once(once, [] {
        ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", CAPTURE_OPTIONS, 0);
        // Every camera has a thread of its own, and a view's conversion is
        // small: the library's pool of helper threads would only add wake-ups
        // and spinning beside them.
        cv::setNumThreads(1);
    });
}
