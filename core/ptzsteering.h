#pragma once

#include <optional>

// A velocity for a PTZ camera's continuous move, each part from -1 to 1:
// pan right, tilt up, zoom in positive.
struct PtzVelocity {
    double pan = 0;
    double tilt = 0;
    double zoom = 0;

    bool still() const { return pan == 0 && tilt == 0 && zoom == 0; }
    friend bool operator==(const PtzVelocity& a, const PtzVelocity& b)
    {
        return a.pan == b.pan && a.tilt == b.tilt && a.zoom == b.zoom;
    }
};

// What to send the camera: a continuous move, or a stop.
struct PtzCommand {
    bool stop = false;
    PtzVelocity velocity;
};

// The speeds of a move: moderate, and fast while Shift is held.
inline constexpr double PTZ_MODERATE_SPEED = 0.5;
inline constexpr double PTZ_FAST_SPEED = 1.0;

// Which directions are held, from the keys or the overlay's buttons, and the
// one command each change needs: a press starts (or redirects) one move, the
// last release stops it, and a press already held (a key's auto-repeat)
// sends nothing. Two directions held at once move diagonally; opposite ones
// cancel out.
class PtzSteering
{
public:
    enum Direction { Left, Right, Up, Down, ZoomIn, ZoomOut, DIRECTIONS };

    std::optional<PtzCommand> press(Direction direction, bool fast);
    std::optional<PtzCommand> release(Direction direction);
    // Several directions at once (a diagonal button): one command for all.
    // `directions` holds bit 1 << Direction for each.
    std::optional<PtzCommand> press_together(unsigned directions, bool fast);
    std::optional<PtzCommand> release_together(unsigned directions);
    // Everything let go at once (the view lost focus): a stop when moving.
    std::optional<PtzCommand> release_all();

    bool moving() const { return _sent.has_value(); }

private:
    std::optional<PtzCommand> send_current();

    bool _held[DIRECTIONS] = {};
    bool _fast = false;
    std::optional<PtzVelocity> _sent; // the moving velocity sent last; none: stopped
};
