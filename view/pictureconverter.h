#pragma once

#include "core/planarpicture.h"
#include "view/zoomgeometry.h"

#include <opencv2/core.hpp>

#include <QImage>
#include <QRect>
#include <QSize>

#include <vector>

struct SwsContext;

// Turns a camera's picture into the screen's pixels (32-bit xRGB) for what
// a view shows of it: the whole picture fitted, at actual size, or the
// visible part of it zoomed in. A decoder's planar picture (YUV) is never
// converted larger than needed: shown smaller than it came, its planes (one
// byte a sample) are sampled down first and converted at the shown size;
// shown larger, it is converted at its own size (only the visible part when
// zoomed in) and then sampled up. No widget; one converter per view.
class PictureConverter
{
public:
    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // What `plan` (of ZoomGeometry, for a picture of `bgr` or `planar`'s
    // size) shows, converted; a null image when there is nothing to show or
    // the picture cannot be converted. `bgr` is 8-bit blue-green-red (or
    // blue-green-red-x) and used when `planar` is empty. The picture is
    // written into `reuse` where that is the size needed and nobody else
    // holds it (the last picture, handed back), so that a stream of pictures
    // of one size allocates nothing.
    QImage convert(const cv::Mat& bgr, const PlanarPicture& planar, const ZoomGeometry::Plan& plan,
                   QImage reuse = {});

    // Whether the planes of this picture were sampled down before the last
    // conversion (the fast way for a view smaller than the picture).
    bool sampled_planes_first() const { return _sampled_planes; }

private:
    // The planar picture's part `source` (in its pixels) at its own size as
    // 32-bit xRGB, into `out` when it has that size, else into a buffer
    // shared by the thread's converters (valid until the next conversion);
    // false when it cannot be converted. The part starts on a whole chroma
    // sample, up to a pixel left of and above `source`: `origin` tells where.
    bool convert_part(const PlanarPicture& planar, const QRect& source, cv::Mat& out,
                      QPoint* origin);
    // The whole planar picture, its planes sampled to `size`, then
    // converted into `out` (which has that size); false when its format has
    // planes of other than one byte a sample.
    bool convert_sampled(const PlanarPicture& planar, QSize size, cv::Mat& out);
    bool convert_planes(const PlanarPicture& planar, const std::uint8_t* const planes[4],
                        const int strides[4], QSize size, cv::Mat& out);

    SwsContext* _scaler = nullptr;
    // The planes sampled down, kept between frames.
    cv::Mat _sampled[4];
    // Where each sample of a sampled row comes from, per plane.
    std::vector<int> _columns[4];
    bool _sampled_planes = false;
};
