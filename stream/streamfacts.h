#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

// What a camera's stream is and how it arrives, for the user to compare
// cameras and to diagnose a bad link.
struct StreamFacts {
    bool playing = false;
    std::string codec; // "h264", "hevc", "mjpeg"
    int width = 0;     // of the pictures as decoded
    int height = 0;
    double frames_per_second = 0;
    double kilobits_per_second = 0; // 0 where the source does not tell
    std::string transport;          // "TCP", "UDP", ... ; empty where it does not apply
    std::int64_t dropped = 0;       // pictures replaced before the window showed them
    // The camera's sound, "PCMA 8 kHz mono"; empty where it sends none.
    std::string sound;
};

// One line: "H264 1280x720, 25.0 fps, 1830 kbit/s, TCP, 0 dropped"; the parts
// that are not known are left out. "Not playing" when it does not play.
std::string describe_stream(const StreamFacts& facts);

// Pictures and bytes per second over the last WINDOW of a stream.
class StreamRates
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds WINDOW{3000};

    // A picture arrived at `at`, with `bytes` of the stream since the last
    // one; `stream_us` is its time by the stream's own clock, or negative
    // where the stream does not say.
    void add(Clock::time_point at, std::int64_t bytes, long long stream_us = -1);
    // Rates over the window that ends at `now`; 0 without two pictures in it.
    // The pictures a second are counted against the stream's own clock where
    // it has one: a network that delivers in bursts does not change them.
    double frames_per_second(Clock::time_point now) const;
    double bits_per_second(Clock::time_point now) const;
    void clear() { _pictures.clear(); }

private:
    void forget_before(Clock::time_point start);
    // The span the pictures in the window cover, or 0.
    double seconds_covered(Clock::time_point now) const;

    struct Picture {
        Clock::time_point at;
        std::int64_t bytes;
        long long stream_us;
    };
    std::deque<Picture> _pictures;
};
