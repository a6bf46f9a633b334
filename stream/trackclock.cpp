/*
 * Estimates how a track's media time maps to the local steady clock. arrived() turns each unit
 * into an offset, the smallest offset in the window becomes the mapping, and local() and
 * media_at() apply it in opposite directions. spread() measures how far the other offsets lie
 * above it. Every public method takes the same lock, so a reader never sees the deques halfway
 * through an update.
 */
#include "stream/trackclock.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

double seconds_of(TrackClock::Clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

} // namespace

void TrackClock::arrived(double media, Clock::time_point at)
{
    const double offset = seconds_of(at) - media;
    std::lock_guard<std::mutex> guard(_lock);
    // A clock that stepped (a new run, a camera that restarted) starts anew.
    if (!_least.empty() && std::abs(offset - _least.front().offset) > 3600) {
        _least.clear();
        _arrivals.clear();
    }
    // An earlier arrival with an equal or larger offset can never be the least again, as the new
    // one stays in the window longer. Offsets 5.0, 5.3 and then 5.2 leave 5.0 and 5.2; when 5.0
    // ages out, 5.2 is the least without a search.
    while (!_least.empty() && _least.back().offset >= offset)
        _least.pop_back();
    _least.push_back({at, offset});
    while (_least.size() > 1 && _least.front().at < at - WINDOW)
        _least.pop_front();
    _arrivals.push_back({at, offset});
    while (_arrivals.size() > 1 &&
           (_arrivals.front().at < at - WINDOW || _arrivals.size() > ARRIVALS_MAX))
        _arrivals.pop_front();
}

TrackClock::Clock::duration TrackClock::spread() const
{
    std::vector<double> late;
    double least = 0;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_least.empty())
            return Clock::duration::zero();
        least = _least.front().offset;
        late.reserve(_arrivals.size());
        for (const Arrival& arrival : _arrivals)
            late.push_back(arrival.offset);
    }
    // Index 95 of 100 arrivals, 0 of a single one: it stays inside the list, which holds at least
    // one value whenever _least does.
    const auto at = late.begin() + std::ptrdiff_t(late.size() * 19 / 20);
    std::nth_element(late.begin(), at, late.end());
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, *at - least)));
}

void TrackClock::set_link(const ClockLink& link)
{
    std::lock_guard<std::mutex> guard(_lock);
    _link = link;
}

std::optional<ClockLink> TrackClock::link() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _link;
}

bool TrackClock::known() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return !_least.empty();
}

TrackClock::Clock::time_point TrackClock::local(double media) const
{
    std::lock_guard<std::mutex> guard(_lock);
    // Before the first arrival the offset counts as 0 and the result has no meaning; known() tells
    // the two cases apart.
    const double offset = _least.empty() ? 0 : _least.front().offset;
    return Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(media + offset)));
}

double TrackClock::media_at(Clock::time_point at) const
{
    std::lock_guard<std::mutex> guard(_lock);
    const double offset = _least.empty() ? 0 : _least.front().offset;
    return seconds_of(at) - offset;
}

void TrackClock::clear()
{
    std::lock_guard<std::mutex> guard(_lock);
    _least.clear();
    _arrivals.clear();
    _link.reset();
}
