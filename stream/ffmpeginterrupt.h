#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

struct AVFormatContext;
struct AVPacket;

// The check libavformat calls while it blocks: it gives up when the owner's
// running flag is cleared (unless the goodbye to the server is under way) or
// the deadline of the operation under way (an open, one read) has passed.
// Shared by address with the library, so its owner keeps it on the heap and
// lets it outlive the context.
struct FfmpegInterrupt {
    const std::atomic<bool>* running = nullptr;
    std::atomic<std::int64_t> deadline_ns{0};
    std::atomic<bool> honour_stop{true};

    // The deadline `ms` from now.
    void arm(int ms);
    bool due() const { return check(const_cast<FfmpegInterrupt*>(this)) != 0; }
    static int check(void* self);
};

// libavformat's objects, each freed by its own function.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const;
};
struct PacketFreer {
    void operator()(AVPacket* packet) const;
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
