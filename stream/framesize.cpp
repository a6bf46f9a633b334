/*
 * Fits one picture size within another by the tighter of the two side ratios.
 */
#include "stream/framesize.h"

#include <algorithm>
#include <cmath>

FrameSize shrink_within(FrameSize source, FrameSize bound)
{
    if (source.width <= 0 || source.height <= 0 || bound.width <= 0 || bound.height <= 0)
        return source;
    const double scale =
        std::min(double(bound.width) / source.width, double(bound.height) / source.height);
    if (scale >= 1.0)
        return source;
    // Rounded, then held inside the bound: 1366x768 within 1280x720 is 1280x720.
    const int width = std::clamp(int(std::lround(source.width * scale)), 1, bound.width);
    // The lower limit of 1 keeps a very flat picture from vanishing: 4000x1 within 400x400 scales
    // by 0.1, and the height of 0.1 would round to 0.
    const int height = std::clamp(int(std::lround(source.height * scale)), 1, bound.height);
    return {width, height};
}
