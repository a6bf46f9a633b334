#pragma once

#include "stream/frame.h"

#include <cstddef>
#include <vector>

// Pictures for one worker to read into, used again once nobody else holds
// them: a playing camera then neither allocates nor faults in megabytes of
// fresh memory for every frame. Used by the worker's thread alone; the
// frames it hands out may be held anywhere, and are taken again only when
// every other holder has let go.
class FramePool
{
public:
    explicit FramePool(std::size_t capacity = 4) : _capacity(capacity) {}

    // A frame that no one else holds, to read into; empty when there is none
    // (the read then allocates one, which keep() may take in).
    cv::Mat take() const;
    // Keeps a frame for later use if there is room: a frame allocated by the
    // read, or one of another size than those kept.
    void keep(const cv::Mat& frame);

    std::size_t size() const { return _frames.size(); }

private:
    static bool held_elsewhere(const cv::Mat& kept);

    std::vector<cv::Mat> _frames;
    std::size_t _capacity;
};
