#pragma once

#include <cstdint>
#include <memory>

// A decoded picture as the decoder made it: planes of luma and chroma in an
// FFmpeg pixel format, shared by reference count with whoever holds it and
// never written again. The view scales and converts it for the screen in one
// pass; nothing converts it at full size unless asked (a snapshot).
struct PlanarPicture {
    int width = 0;
    int height = 0;
    int pixel_format = -1; // an AVPixelFormat
    bool full_range = false;
    const std::uint8_t* data[4] = {};
    int stride[4] = {};
    // Holds the planes' memory.
    std::shared_ptr<const void> owner;

    bool empty() const { return width <= 0 || height <= 0 || !data[0]; }
};
