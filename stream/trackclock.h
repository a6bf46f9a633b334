#pragma once

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

// A track's media time (seconds on its own clock, unwrapped) at a moment of
// the camera's wall clock, as an RTCP sender report ties them. The tracks of
// one camera share its wall clock.
struct ClockLink {
    double media = 0;
    double wall = 0;
};

// Where a track's media time stands on the desktop's clock: each unit's
// arrival against its media time, the least delay over WINDOW taken for the
// moment it left the camera (later arrivals are the network's jitter). It
// follows a camera clock that drifts against the desktop's. Written by the
// thread that reads the track, read by others, under a lock of its own.
class TrackClock
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds WINDOW{10};
    // The most arrivals kept for the spread: ten seconds of 20 ms packets.
    static constexpr std::size_t ARRIVALS_MAX = 500;

    // A unit of media time `media` arrived at `at`.
    void arrived(double media, Clock::time_point at);
    // The track's latest sender report.
    void set_link(const ClockLink& link);
    std::optional<ClockLink> link() const;
    // Whether a unit arrived since the last clear().
    bool known() const;
    // When a unit of this media time would arrive at the least delay seen.
    Clock::time_point local(double media) const;
    // The media time that local() puts at `at`.
    double media_at(Clock::time_point at) const;
    // How much later than at the least delay units arrived over the window,
    // but for the latest twentieth: the network's jitter, and a sender's bursts,
    // without the odd straggler.
    Clock::duration spread() const;
    void clear();

private:
    struct Arrival {
        Clock::time_point at;
        double offset; // the arrival in seconds of the desktop's clock, less the media time
    };
    mutable std::mutex _lock;
    // Offsets rising from the front, which is the least in the window.
    std::deque<Arrival> _least;
    // Every arrival in the window.
    std::deque<Arrival> _arrivals;
    std::optional<ClockLink> _link;
};
