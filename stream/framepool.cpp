#include "stream/framepool.h"

#include <algorithm>

bool FramePool::held_elsewhere(const cv::Mat& kept)
{
    // The library counts the holders of a picture's memory atomically; one
    // holder is the pool itself. An acquire load pairs with the release by
    // the last other holder, whose reads then lie before our writes.
    return !kept.u || __atomic_load_n(&kept.u->refcount, __ATOMIC_ACQUIRE) != 1;
}

cv::Mat FramePool::take() const
{
    for (const cv::Mat& kept : _frames)
        if (!held_elsewhere(kept))
            return kept;
    return cv::Mat();
}

void FramePool::keep(const cv::Mat& frame)
{
    if (!frame.u)
        return;
    const auto same_memory = [&](const cv::Mat& kept) { return kept.u == frame.u; };
    if (std::any_of(_frames.begin(), _frames.end(), same_memory))
        return;
    // A frame of a size no longer read is replaced first.
    const auto stale = std::find_if(_frames.begin(), _frames.end(), [&](const cv::Mat& kept) {
        return kept.size() != frame.size() || kept.type() != frame.type();
    });
    if (stale != _frames.end())
        *stale = frame;
    else if (_frames.size() < _capacity)
        _frames.push_back(frame);
}
