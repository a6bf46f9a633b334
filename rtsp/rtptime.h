#pragma once

#include <cstdint>

// An RTP clock's 32-bit reading made one that never wraps (at 90 kHz it
// wraps after 13 hours): each step, forward or back, is taken as the
// shortest, from the first reading on.
class RtpTime
{
public:
    // The unwrapped time of `timestamp`, which becomes the latest reading.
    long long take(std::uint32_t timestamp)
    {
        _time = at(timestamp);
        _last = timestamp;
        _started = true;
        return _time;
    }
    // The unwrapped time of `timestamp` near the latest reading (a sender
    // report's), which is left as it is.
    long long at(std::uint32_t timestamp) const
    {
        return _started ? _time + std::int32_t(timestamp - _last) : 0;
    }
    bool started() const { return _started; }

private:
    long long _time = 0;
    std::uint32_t _last = 0;
    bool _started = false;
};
