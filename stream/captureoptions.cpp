#include "stream/captureoptions.h"

#include <cstdlib>
#include <mutex>

void apply_capture_options()
{
    static std::once_flag once;
    // Set before any capture exists; the back end reads it at every open.
    std::call_once(once, [] { ::setenv("OPENCV_FFMPEG_CAPTURE_OPTIONS", CAPTURE_OPTIONS, 0); });
}
