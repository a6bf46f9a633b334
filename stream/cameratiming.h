#pragma once

#include "stream/trackclock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

// How the camera being heard keeps its sound and its pictures in step. Both
// reach the user a fixed delay after they left the camera: the sound needs
// that long (the sound server's latency and a margin for the network), and
// the pictures are held back to match. The sound's capture moment comes
// from the pictures' clock through the camera's wall clock where both
// tracks have sender reports, and from its own arrival otherwise. Shared by
// the GUI thread (which names the pictures' clock and holds pictures back)
// and the sound's thread (which sets the delay), under a lock of its own.
class CameraTiming
{
public:
    using Clock = std::chrono::steady_clock;

    // The clock of the stream whose pictures are on the screen.
    void set_picture_clock(std::shared_ptr<const TrackClock> clock);
    std::shared_ptr<const TrackClock> picture_clock() const;
    // While the camera is heard, how long after leaving the camera its
    // sound and pictures are to reach the user; nullopt while not heard.
    void set_delay(std::optional<Clock::duration> delay);
    std::optional<Clock::duration> delay() const;

    // When sound of media time `media` on the `sound` track left the
    // camera, on the desktop's clock.
    Clock::time_point sound_captured(const TrackClock& sound, double media) const;
    // When a picture of media time `media` is due on the screen: nullopt
    // while the camera is not heard (it is shown at once).
    std::optional<Clock::time_point> picture_due(double media) const;

private:
    mutable std::mutex _lock;
    std::shared_ptr<const TrackClock> _pictures;
    std::optional<Clock::duration> _delay;
};
