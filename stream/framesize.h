#pragma once

// A picture size in pixels, width then height.
struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize& o) const { return width == o.width && height == o.height; }
    bool operator!=(const FrameSize& o) const { return !(*this == o); }
};

// The size to which a `source` picture is brought within the `bound` target:
// made smaller, with the source's aspect ratio, until it fits (1920x1080
// within 640x480 is 640x360), and never made larger: a picture that fits
// already stays as it is, since the view scales it for display anyway. A
// source or bound with a side of 0 or less gives the source unchanged.
FrameSize shrink_within(FrameSize source, FrameSize bound);
