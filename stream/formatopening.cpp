#include "stream/formatopening.h"

#include "stream/ffmpeglogging.h"
#include "stream/streamsource.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

FormatContextPtr open_format(const std::string& url, FfmpegInterrupt& interrupt,
                             const std::atomic<bool>& running, const char* media_type,
                             const char* rtsp_transports, OpenFailure& failure)
{
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        failure = OpenFailure::Other;
        return nullptr;
    }
    context->interrupt_callback = {&FfmpegInterrupt::check, &interrupt};
    AVDictionary* options = nullptr;
    if (rtsp_transports)
        av_dict_set(&options, "rtsp_transport", rtsp_transports, 0);
    else
        av_dict_set(&options, "rtsp_flags", "prefer_tcp", 0);
    av_dict_set(&options, "allowed_media_types", media_type, 0);
    av_dict_set(&options, "analyzeduration", "200000", 0);
    av_dict_set(&options, "user_agent", StreamSource::USER_AGENT, 0);
    // No socket time-out of the library's own: the interrupt check holds the
    // open to its deadline and each read to the read time-out, and a camera
    // that answers slowly is not cut off before its deadline.
    clear_logged_error();
    // On failure the library frees the context and clears the pointer.
    const int opened = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        // An open the deadline cut short failed for that, whatever the
        // library made of the interruption.
        const bool timed_out = running && interrupt.due();
        failure =
            timed_out ? OpenFailure::TimedOut : classify_open_error(opened, last_logged_error());
        return nullptr;
    }
    failure = OpenFailure::None;
    return FormatContextPtr(context);
}
