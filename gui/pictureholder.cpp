#include "gui/pictureholder.h"

namespace
{

// A picture due this soon goes at once: a timer would not be sooner.
constexpr std::chrono::milliseconds AT_ONCE{2};

} // namespace

PictureHolder::PictureHolder(QObject* parent) : QObject(parent)
{
    _timer.setSingleShot(true);
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &PictureHolder::release);
}

void PictureHolder::present(const std::shared_ptr<CameraEntry>& cam, const Frame& frame)
{
    std::optional<Clock::time_point> due;
    if (frame.stream_us != Frame::NO_TIME)
        due = cam->timing->picture_due(double(frame.stream_us) / 1e6);
    // Not heard, or heard no longer: what waits goes first, then this one.
    if (!due || *due <= Clock::now() + AT_ONCE) {
        if (!_held.empty())
            release();
        if (_held.empty()) {
            cam->present(frame);
            return;
        }
        if (!due)
            due = Clock::now();
    }
    _held.push_back({cam, frame, *due});
    while (_held.size() > HELD_MAX) {
        if (const auto oldest = _held.front().cam.lock())
            oldest->present(_held.front().frame);
        _held.pop_front();
    }
    if (!_timer.isActive())
        release();
}

void PictureHolder::release()
{
    const auto now = Clock::now();
    while (!_held.empty()) {
        Held& next = _held.front();
        const auto cam = next.cam.lock();
        // A camera no longer heard shows what it holds at once.
        const bool heard = cam && cam->timing->delay().has_value();
        if (heard && next.due > now + AT_ONCE)
            break;
        if (cam)
            cam->present(next.frame);
        _held.pop_front();
    }
    if (!_held.empty())
        _timer.start(
            int(std::chrono::ceil<std::chrono::milliseconds>(_held.front().due - now).count()));
}
