/*
 * Turns media times of the sound and picture tracks into moments on the desktop's clock. The lock
 * covers only the two fields: each calculation copies the shared pointer first, so the clock stays
 * alive and is asked without the lock, even if another replaces it meanwhile.
 */
#include "stream/cameratiming.h"

void CameraTiming::set_picture_clock(std::shared_ptr<const TrackClock> clock)
{
    std::lock_guard<std::mutex> guard(_lock);
    _pictures = std::move(clock);
}

std::shared_ptr<const TrackClock> CameraTiming::picture_clock() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _pictures;
}

void CameraTiming::set_delay(std::optional<Clock::duration> delay)
{
    std::lock_guard<std::mutex> guard(_lock);
    _delay = delay;
}

std::optional<CameraTiming::Clock::duration> CameraTiming::delay() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _delay;
}

CameraTiming::Clock::time_point CameraTiming::sound_captured(const TrackClock& sound,
                                                             double media) const
{
    const std::shared_ptr<const TrackClock> pictures = picture_clock();
    const std::optional<ClockLink> sound_link = sound.link();
    const std::optional<ClockLink> picture_link =
        pictures ? pictures->link() : std::optional<ClockLink>();
    // If the sound's link pairs wall 100 with media 5, media 5.5 is wall 100.5; a picture link of
    // wall 99 and media 20 then makes it picture media 21.5.
    if (sound_link && picture_link && pictures->known()) {
        // The same moment of the camera's wall clock on the pictures' clock.
        const double wall = sound_link->wall + (media - sound_link->media);
        return pictures->local(picture_link->media + (wall - picture_link->wall));
    }
    return sound.local(media);
}

std::optional<CameraTiming::Clock::time_point> CameraTiming::picture_due(double media) const
{
    std::shared_ptr<const TrackClock> pictures;
    std::optional<Clock::duration> delay;
    {
        // Both fields are read under one lock, so they belong to the same moment.
        std::lock_guard<std::mutex> guard(_lock);
        pictures = _pictures;
        delay = _delay;
    }
    if (!delay || !pictures || !pictures->known())
        return std::nullopt;
    return pictures->local(media) + *delay;
}
