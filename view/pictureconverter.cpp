#include "view/pictureconverter.h"

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Room for a converted picture of `size`, rows padded for libswscale's
// vector code as padded_image's are. One buffer for all views of a thread,
// grown to the largest picture: the views paint one after another.
cv::Mat conversion_scratch(QSize size)
{
    thread_local cv::Mat buffer;
    const int rows = size.height() + 1;
    const int cols = (size.width() * 4 + 63) / 64 * 16;
    if (buffer.rows < rows || buffer.cols < cols)
        buffer.create(std::max(rows, buffer.rows), std::max(cols, buffer.cols), CV_8UC4);
    return buffer(cv::Rect(0, 0, size.width(), size.height()));
}

// A picture in the pixmap's layout whose rows are padded to 64 bytes, with a
// row to spare: libswscale's vector code writes whole blocks past a row's
// last pixel.
QImage padded_image(QSize size)
{
    const int stride = (size.width() * 4 + 63) / 64 * 64;
    const std::size_t bytes = std::size_t(stride) * std::size_t(size.height() + 1) + 64;
    auto* memory = static_cast<uchar*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
    if (!memory)
        return QImage(size, QImage::Format_RGB32);
    return QImage(
        memory, size.width(), size.height(), stride, QImage::Format_RGB32,
        [](void* held) { std::free(held); }, memory);
}

// A format libswscale can read from plain memory.
const AVPixFmtDescriptor* readable_format(const PlanarPicture& planar)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(planar.pixel_format));
    if (!format || (format->flags &
                    (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
        return nullptr;
    return format;
}

// Whether plane `p` holds chroma (and so is smaller than the picture).
bool chroma_plane(const AVPixFmtDescriptor& format, int p)
{
    return p != format.comp[0].plane && !(format.nb_components == 4 && p == format.comp[3].plane);
}

// Nearest-sample scaling of one plane of `step`-byte samples (1 to 4): each
// sample taken from the one whose centre lies nearest. A row that repeats the
// row above (a picture shown larger) is copied whole. `columns` keeps the
// source offset of each sample of a row between pictures of one size.
template <int step>
void sample_rows(const std::uint8_t* from, int from_w, int from_h, int from_stride,
                 std::uint8_t* to, int to_w, int to_h, int to_stride, std::vector<int>& columns)
{
    if (int(columns.size()) != to_w + 1 || columns.back() != from_w) {
        columns.resize(std::size_t(to_w) + 1);
        for (int x = 0; x < to_w; ++x)
            columns[std::size_t(x)] =
                step * std::min(from_w - 1, int((2LL * x + 1) * from_w / (2LL * to_w)));
        columns.back() = from_w; // what the table was made for
    }
    const int* column = columns.data();
    int last = -1;
    for (int y = 0; y < to_h; ++y) {
        std::uint8_t* row = to + std::ptrdiff_t(y) * to_stride;
        const int source = std::min(from_h - 1, int((2LL * y + 1) * from_h / (2LL * to_h)));
        if (source == last) {
            std::memcpy(row, row - to_stride, std::size_t(to_w) * step);
            continue;
        }
        last = source;
        const std::uint8_t* in = from + std::ptrdiff_t(source) * from_stride;
        for (int x = 0; x < to_w; ++x)
            std::memcpy(row + x * step, in + column[x], step);
    }
}

void sample_plane(int step, const std::uint8_t* from, int from_w, int from_h, int from_stride,
                  std::uint8_t* to, int to_w, int to_h, int to_stride, std::vector<int>& columns)
{
    switch (step) {
    case 1:
        return sample_rows<1>(from, from_w, from_h, from_stride, to, to_w, to_h, to_stride,
                              columns);
    case 2:
        return sample_rows<2>(from, from_w, from_h, from_stride, to, to_w, to_h, to_stride,
                              columns);
    case 3:
        return sample_rows<3>(from, from_w, from_h, from_stride, to, to_w, to_h, to_stride,
                              columns);
    default:
        return sample_rows<4>(from, from_w, from_h, from_stride, to, to_w, to_h, to_stride,
                              columns);
    }
}

} // namespace

PictureConverter::PictureConverter()
{
    // A view's sampling is a fraction of a millisecond: OpenCV's pool of
    // worker threads, which spin between such calls, cost more cores than
    // the work they share. Every view converts in the GUI thread alone.
    static const bool sequential = [] {
        cv::setNumThreads(0);
        return true;
    }();
    (void)sequential;
}

PictureConverter::~PictureConverter()
{
    sws_freeContext(_scaler);
}

QImage PictureConverter::convert(const cv::Mat& bgr, const PlanarPicture& planar,
                                 const ZoomGeometry::Plan& plan, QImage reuse)
{
    _sampled_planes = false;
    const QSize full =
        planar.empty() ? QSize(bgr.cols, bgr.rows) : QSize(planar.width, planar.height);
    if (plan.kind == ZoomGeometry::Plan::Kind::Nothing || full.isEmpty())
        return {};
    const bool whole = plan.kind == ZoomGeometry::Plan::Kind::Unscaled ||
                       (plan.visible == QRect(QPoint(0, 0), plan.scaled));
    const QSize out_size =
        plan.kind == ZoomGeometry::Plan::Kind::Unscaled ? full : plan.visible.size();
    if (out_size.isEmpty())
        return {};
    // Straight into the pixmap's own layout (32-bit xRGB: blue, green, red, x
    // in memory), so the pixmap takes the image over without another pass.
    // A new picture every frame would cost the kernel's clearing of fresh
    // pages each time; the last one is written over where nobody holds it.
    const bool reusable = reuse.size() == out_size && reuse.format() == QImage::Format_RGB32 &&
                          reuse.isDetached() && reuse.bytesPerLine() % 64 == 0;
    QImage image = reusable ? std::move(reuse) : padded_image(out_size);
    cv::Mat shown(image.height(), image.width(), CV_8UC4, image.bits(),
                  std::size_t(image.bytesPerLine()));
    cv::Mat picture = bgr;
    QPoint origin; // where `picture` lies in the whole picture
    if (!planar.empty()) {
        if (whole && out_size == full)
            return convert_part(planar, QRect(QPoint(0, 0), full), shown, nullptr) ? image
                                                                                   : QImage();
        // Fitted: the planes are sampled to the shown size (a byte a
        // sample, and the chroma planes a quarter of the pixels) and
        // converted there, with libswscale's fast unscaled path, rather than
        // converting every pixel of the picture and throwing most away
        // (smaller) or sampling four bytes a pixel afterwards (larger).
        if (whole && convert_sampled(planar, out_size, shown)) {
            _sampled_planes = true;
            return image;
        }
        // Zoomed in (or planes of more than a byte a sample): the planes are
        // converted at their own size and then sampled like a
        // blue-green-red picture; only the part that the view shows (and a
        // pixel around it) is converted.
        QRect needed(QPoint(0, 0), full);
        if (!whole) {
            const double sx = double(full.width()) / plan.scaled.width();
            const double sy = double(full.height()) / plan.scaled.height();
            needed = QRect(QPoint(int(plan.visible.x() * sx) - 1, int(plan.visible.y() * sy) - 1),
                           QPoint(int((plan.visible.right() + 1) * sx) + 1,
                                  int((plan.visible.bottom() + 1) * sy) + 1)) &
                     QRect(QPoint(0, 0), full);
        }
        picture = cv::Mat();
        if (!convert_part(planar, needed, picture, &origin))
            return {};
    }
    auto to_xrgb = [](const cv::Mat& from, cv::Mat& to) {
        if (from.channels() == 3)
            cv::cvtColor(from, to, cv::COLOR_BGR2BGRA);
        else
            from.copyTo(to);
    };
    if (whole && out_size == QSize(picture.cols, picture.rows)) {
        to_xrgb(picture, shown);
    } else if (whole) {
        // A fitted picture: scaled whole, then converted at the view's size.
        // Nearest-pixel sampling: bilinear cost a quarter more of the
        // window's time per frame at 4 cameras, area averaging ten times more.
        if (picture.channels() == 4) {
            // Straight into the pixmap's memory (`shown` has the size and
            // type, so nothing is allocated).
            cv::resize(picture, shown, shown.size(), 0, 0, cv::INTER_NEAREST);
        } else {
            cv::Mat scaled;
            cv::resize(picture, scaled, cv::Size(out_size.width(), out_size.height()), 0, 0,
                       cv::INTER_NEAREST);
            to_xrgb(scaled, shown);
        }
    } else {
        // Zoomed in on a part: only the visible pixels are computed, each
        // taken from where it lies in the picture, so the cost does not grow
        // with the zoom.
        const double sx = double(full.width()) / plan.scaled.width();
        const double sy = double(full.height()) / plan.scaled.height();
        // Pixel centres map to pixel centres.
        const cv::Matx23d to_source(sx, 0, (plan.visible.x() + 0.5) * sx - 0.5 - origin.x(), 0, sy,
                                    (plan.visible.y() + 0.5) * sy - 0.5 - origin.y());
        cv::Mat part;
        cv::warpAffine(picture, part, to_source, cv::Size(out_size.width(), out_size.height()),
                       cv::INTER_NEAREST | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        to_xrgb(part, shown);
    }
    return image;
}

bool PictureConverter::convert_sampled(const PlanarPicture& planar, QSize size, cv::Mat& out)
{
    const AVPixFmtDescriptor* format = readable_format(planar);
    if (!format || (format->flags & AV_PIX_FMT_FLAG_BE))
        return false;
    int step[4] = {};
    for (int c = 0; c < format->nb_components; ++c) {
        if (format->comp[c].depth != 8)
            return false;
        step[format->comp[c].plane] = std::max(step[format->comp[c].plane], format->comp[c].step);
    }
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int p = 0; p < 4; ++p) {
        if (!planar.data[p])
            continue;
        if (step[p] < 1 || step[p] > 4)
            return false;
        const bool chroma = chroma_plane(*format, p);
        const int from_w =
            chroma ? AV_CEIL_RSHIFT(planar.width, format->log2_chroma_w) : planar.width;
        const int from_h =
            chroma ? AV_CEIL_RSHIFT(planar.height, format->log2_chroma_h) : planar.height;
        const int to_w =
            chroma ? AV_CEIL_RSHIFT(size.width(), format->log2_chroma_w) : size.width();
        const int to_h =
            chroma ? AV_CEIL_RSHIFT(size.height(), format->log2_chroma_h) : size.height();
        // Rows padded to 64 bytes with a row to spare, for libswscale's
        // vector reads; the memory is kept for the next picture.
        const int padded = (to_w * step[p] + 63) / 64 * 64 / step[p];
        cv::Mat& kept = _sampled[p];
        if (kept.rows < to_h + 1 || kept.cols < padded || kept.type() != CV_8UC(step[p]))
            kept.create(to_h + 1, padded, CV_8UC(step[p]));
        sample_plane(step[p], planar.data[p], from_w, from_h, planar.stride[p], kept.data, to_w,
                     to_h, int(kept.step[0]), _columns[p]);
        planes[p] = kept.data;
        strides[p] = int(kept.step[0]);
    }
    return convert_planes(planar, planes, strides, size, out);
}

bool PictureConverter::convert_part(const PlanarPicture& planar, const QRect& source, cv::Mat& out,
                                    QPoint* origin)
{
    const AVPixFmtDescriptor* format = readable_format(planar);
    if (!format || source.isEmpty())
        return false;
    // A part starts on a whole chroma sample: at most one picture pixel more
    // on its left and top, which the caller's sampling accounts for.
    const int x = source.x() >> format->log2_chroma_w << format->log2_chroma_w;
    const int y = source.y() >> format->log2_chroma_h << format->log2_chroma_h;
    const std::uint8_t* planes[4] = {};
    int bytes_per_sample[4] = {};
    for (int c = 0; c < format->nb_components; ++c)
        bytes_per_sample[format->comp[c].plane] =
            std::max(bytes_per_sample[format->comp[c].plane], format->comp[c].step);
    for (int p = 0; p < 4; ++p) {
        if (!planar.data[p])
            continue;
        const bool chroma = chroma_plane(*format, p);
        const int px = chroma ? x >> format->log2_chroma_w : x;
        const int py = chroma ? y >> format->log2_chroma_h : y;
        planes[p] = planar.data[p] + std::ptrdiff_t(py) * planar.stride[p] +
                    std::ptrdiff_t(px) * bytes_per_sample[p];
    }
    if (origin)
        *origin = QPoint(x, y);
    // The part comes with the extra pixels the chroma alignment added.
    return convert_planes(planar, planes, planar.stride,
                          QSize(source.right() + 1 - x, source.bottom() + 1 - y), out);
}

bool PictureConverter::convert_planes(const PlanarPicture& planar,
                                      const std::uint8_t* const planes[4], const int strides[4],
                                      QSize size, cv::Mat& out)
{
    // Not scaled, so the filter never applies.
    _scaler = sws_getCachedContext(_scaler, size.width(), size.height(),
                                   AVPixelFormat(planar.pixel_format), size.width(), size.height(),
                                   AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    if (!_scaler)
        return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(_scaler, coefficients, planar.full_range ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    if (out.rows != size.height() || out.cols != size.width() || out.type() != CV_8UC4)
        out = conversion_scratch(size);
    std::uint8_t* into[4] = {out.data, nullptr, nullptr, nullptr};
    const int into_stride[4] = {int(out.step[0]), 0, 0, 0};
    return sws_scale(_scaler, planes, strides, 0, size.height(), into, into_stride) ==
           size.height();
}
