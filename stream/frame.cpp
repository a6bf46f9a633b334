/*
 * Holds a picture either as a blue-green-red matrix or as the decoder's planes, and turns either
 * into blue-green-red at a wanted size. The conversion without a size hands back the stored matrix
 * itself, sharing its pixels, and sends planar pictures through the sized one, which writes into
 * the caller's matrix.
 */
#include "stream/frame.h"

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

Frame::Frame(const cv::Mat& bgr) : cols(bgr.cols), rows(bgr.rows), _bgr(bgr) {}

Frame::Frame(PlanarPicture planar)
    : cols(planar.width), rows(planar.height), _planar(std::move(planar))
{
}

cv::Mat Frame::to_bgr() const
{
    if (!planar())
        return _bgr;
    cv::Mat out;
    if (!to_bgr(out, cv::Size(cols, rows)))
        return {};
    return out;
}

bool Frame::to_bgr(cv::Mat& out, cv::Size size, SwsContext** cache) const
{
    if (empty() || size.width <= 0 || size.height <= 0)
        return false;
    if (!planar()) {
        if (size == _bgr.size() && _bgr.channels() == 3) {
            _bgr.copyTo(out);
            return true;
        }
        cv::Mat three = _bgr;
        if (_bgr.channels() == 4)
            cv::cvtColor(_bgr, three, cv::COLOR_BGRA2BGR);
        cv::resize(three, out, size, 0, 0, cv::INTER_LINEAR);
        return true;
    }
    SwsContext* own = nullptr;
    // With a cache, the context is reused while sizes and format stay the same, and remains the
    // caller's to free. Without one, `own` holds it for this call; freeing a null `own` does
    // nothing.
    SwsContext** context = cache ? cache : &own;
    *context = sws_getCachedContext(*context, cols, rows, AVPixelFormat(_planar.pixel_format),
                                    size.width, size.height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr);
    bool converted = false;
    if (*context) {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(*context, coefficients, _planar.full_range ? 1 : 0, coefficients,
                                 1, 0, 1 << 16, 1 << 16);
        out.create(size, CV_8UC3);
        uint8_t* target[4] = {out.data, nullptr, nullptr, nullptr};
        const int target_stride[4] = {int(out.step[0]), 0, 0, 0};
        // sws_scale returns the rows it wrote, so fewer than the full height counts as a failure.
        converted = sws_scale(*context, _planar.data, _planar.stride, 0, rows, target,
                              target_stride) == size.height;
    }
    sws_freeContext(own);
    return converted;
}
