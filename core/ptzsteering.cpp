#include "core/ptzsteering.h"

std::optional<PtzCommand> PtzSteering::press(Direction direction, bool fast)
{
    if (_held[direction] && fast == _fast)
        return std::nullopt;
    _held[direction] = true;
    _fast = fast;
    return send_current();
}

std::optional<PtzCommand> PtzSteering::release(Direction direction)
{
    if (!_held[direction])
        return std::nullopt;
    _held[direction] = false;
    return send_current();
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
    if (velocity.still())
        _sent.reset();
    return command;
}
