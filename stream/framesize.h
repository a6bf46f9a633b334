#pragma once

// A picture size in pixels, width then height.
struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const FrameSize& o) const { return !(*this == o); }
};

// The size at which a `source` picture is shown within the `bound` target:
// as large as fits, with the source's aspect ratio (a 640x480 stream within
// 1280x720 is 960x720). A source or bound with a side of 0 or less gives the
// source unchanged: nothing to fit, or no size to fit to.
FrameSize fit_within(FrameSize source, FrameSize bound);
