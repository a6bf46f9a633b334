#pragma once

#include "rtsp/openfailure.h"

#include <atomic>
#include <chrono>
#include <cstddef>

// The byte stream an RTSP session runs over. The client owns one and does
// all of its waiting through it in short steps, so that a stop or a deadline
// is seen within a step whatever the peer sends; a test or a fuzz target
// gives the client a scripted one.
class RtspConnection
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~RtspConnection() = default;

    // Connects (again, after close()) before `deadline` or until `running`
    // is cleared; None when connected.
    virtual OpenFailure connect(const std::atomic<bool>& running, Clock::time_point deadline) = 0;
    virtual void close() = 0;
    // Writes what it can of `data`, waiting at most `wait_ms` for room. The
    // bytes written, or -1 when the connection failed.
    virtual long write(const char* data, std::size_t size, int wait_ms) = 0;
    // Reads what has come, up to `size`, waiting at most `wait_ms` for it.
    // The bytes read, 0 when none came in time, -1 when the peer closed the
    // connection or it failed.
    virtual long read(char* buffer, std::size_t size, int wait_ms) = 0;
};
