/*
 * Turns presses and releases of directions into as few camera commands as possible. Each change
 * updates the held flags first and then goes through send_current, which rebuilds the whole
 * velocity and compares it with the one sent last. An empty result means that there is nothing to
 * send.
 */
#include "core/ptzsteering.h"

std::optional<PtzCommand> PtzSteering::press(Direction direction, bool fast)
{
    return press_together(1u << direction, fast);
}

std::optional<PtzCommand> PtzSteering::release(Direction direction)
{
    return release_together(1u << direction);
}

std::optional<PtzCommand> PtzSteering::press_together(unsigned directions, bool fast)
{
    // A new speed counts as a change too, so a repeated press with `fast` switched sends the move
    // again at the other speed.
    bool changed = fast != _fast;
    for (int d = 0; d < DIRECTIONS; ++d)
        if (directions & (1u << d) && !_held[d]) {
            _held[d] = true;
            changed = true;
        }
    if (!changed)
        return std::nullopt;
    _fast = fast;
    return send_current();
}

std::optional<PtzCommand> PtzSteering::release_together(unsigned directions)
{
    bool changed = false;
    for (int d = 0; d < DIRECTIONS; ++d)
        if (directions & (1u << d) && _held[d]) {
            _held[d] = false;
            changed = true;
        }
    return changed ? send_current() : std::nullopt;
}

std::optional<PtzCommand> PtzSteering::release_all()
{
    for (bool& held : _held)
        held = false;
    return send_current();
}

std::optional<PtzCommand> PtzSteering::send_current()
{
    const double speed = _fast ? PTZ_FAST_SPEED : PTZ_MODERATE_SPEED;
    // Opposite directions give 1 - 1 = 0. Right and Up held at the moderate speed give a pan and a
    // tilt of 0.5 each.
    const auto axis = [&](Direction plus, Direction minus) {
        return speed * ((_held[plus] ? 1 : 0) - (_held[minus] ? 1 : 0));
    };
    const PtzVelocity velocity{axis(Right, Left), axis(Up, Down), axis(ZoomIn, ZoomOut)};
    if (_sent && *_sent == velocity)
        return std::nullopt;
    // Nothing was moving: letting go of opposite keys sends nothing.
    if (!_sent && velocity.still())
        return std::nullopt;
    _sent = velocity;
    PtzCommand command{velocity.still(), velocity};
    // A stop is returned once and then forgotten, so _sent holds a value only during a move, which
    // moving() relies on.
    if (velocity.still())
        _sent.reset();
    return command;
}
