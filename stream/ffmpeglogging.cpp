#include "stream/ffmpeglogging.h"

#include "stream/credentials.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace
{

thread_local std::string logged_error;

bool from_codec(void* context)
{
    if (!context)
        return false;
    const AVClass* kind = *static_cast<const AVClass**>(context);
    if (!kind)
        return false;
    const AVClassCategory category =
        kind->get_category ? kind->get_category(context) : kind->category;
    return category == AV_CLASS_CATEGORY_DECODER || category == AV_CLASS_CATEGORY_ENCODER;
}

void filtered_ffmpeg_log(void* context, int level, const char* format, va_list args)
{
    if (level > av_log_get_level())
        return;
    static std::mutex lock;
    static int print_prefix = 1;
    char line[2048];
    std::lock_guard<std::mutex> guard(lock);
    av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
    const std::string safe = strip_credentials(line);
    if (level <= AV_LOG_ERROR)
        logged_error = safe;
    // A decoder joining a stream between key frames, or interrupted by a
    // stop, complains about what it was handed; the picture simply comes
    // with the next key frame, so that is not worth a line.
    if (level > AV_LOG_FATAL && from_codec(context))
        return;
    std::fputs(safe.c_str(), stderr);
}

} // namespace

void quiet_ffmpeg_logging()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(filtered_ffmpeg_log);
    });
}

void clear_logged_error()
{
    logged_error.clear();
}

std::string last_logged_error()
{
    return logged_error;
}
