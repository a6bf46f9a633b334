#pragma once

#include "core/planarpicture.h"

#include <opencv2/core/mat.hpp>

#include <QMetaType>

struct SwsContext;

// One decoded picture: the decoder's own planes, or an 8-bit blue-green-red
// picture (pictures the worker reduced, and pictures made by hand). Once emitted it is shared by
// reference count and never written again.
class Frame
{
public:
    Frame() = default;
    // A blue-green-red (or blue-green-red-x) picture, shared.
    Frame(const cv::Mat& bgr); // NOLINT: a picture is a frame
    explicit Frame(PlanarPicture planar);

    int cols = 0;
    int rows = 0;
    // When the picture is to be shown by the stream's own clock, in
    // microseconds from an origin of the stream's choosing; NO_TIME where
    // the stream does not say.
    static constexpr long long NO_TIME = -1;
    long long stream_us = NO_TIME;
    bool empty() const { return cols <= 0 || rows <= 0; }

    // The decoder's planes, or null for a blue-green-red frame.
    const PlanarPicture* planar() const { return _planar.empty() ? nullptr : &_planar; }
    // The blue-green-red picture, or an empty one for a planar frame.
    const cv::Mat& bgr() const { return _bgr; }
    // Where the picture's pixels are: the same for frames that share them.
    const void* pixels() const { return planar() ? _planar.data[0] : _bgr.data; }

    // The picture in blue-green-red at full size: the frame's own for a
    // blue-green-red frame, converted for a planar one.
    cv::Mat to_bgr() const;
    // The picture in blue-green-red at `size` into `out` (memory reused when
    // it fits); false when it cannot be converted. A caller that converts
    // every picture keeps the conversion's context in `cache` (freed with
    // sws_freeContext).
    bool to_bgr(cv::Mat& out, cv::Size size, SwsContext** cache = nullptr) const;

private:
    cv::Mat _bgr;
    PlanarPicture _planar;
};

Q_DECLARE_METATYPE(Frame)
