/*
 * Gives libavformat's blocking calls a deadline and a stop check, and frees its objects.
 */
#include "stream/ffmpeginterrupt.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>

namespace
{

std::int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

void FfmpegInterrupt::arm(int ms)
{
    // The steady clock keeps the deadline unmoved when the system time is changed.
    deadline_ns = now_ns() + std::int64_t(ms) * 1000000;
}

int FfmpegInterrupt::check(void* self)
{
    const auto* interrupt = static_cast<const FfmpegInterrupt*>(self);
    // Non-zero makes the library give up. While honour_stop is set, running must point to a flag.
    if (interrupt->honour_stop && !interrupt->running->load())
        return 1;
    return now_ns() > interrupt->deadline_ns ? 1 : 0;
}

void FormatContextCloser::operator()(AVFormatContext* context) const
{
    // The library clears only this local copy of the pointer.
    avformat_close_input(&context);
}

void PacketFreer::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}
