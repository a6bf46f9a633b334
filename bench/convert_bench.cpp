// The view's conversion of a decoder's picture for the screen, per picture:
// PictureConverter (planes sampled down first when the view is smaller)
// against converting the whole picture and then sampling it to the view's
// size. A 1280x720 4:2:0 picture, shown fitted at the cell sizes of 1, 4 and
// 16 cameras in a 1580x940 window, and larger than it came.
#include "view/pictureconverter.h"

#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QImage>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

PlanarPicture test_picture(int width, int height)
{
    const int ys = (width + 63) / 64 * 64;
    const int cs = (width / 2 + 63) / 64 * 64;
    auto planes = std::make_shared<std::vector<std::uint8_t>>(
        std::size_t(ys * height + 2 * cs * (height / 2) + 256));
    for (std::size_t i = 0; i < planes->size(); ++i)
        (*planes)[i] = std::uint8_t(i * 7 + i / 1280);
    PlanarPicture picture;
    picture.width = width;
    picture.height = height;
    picture.pixel_format = AV_PIX_FMT_YUV420P;
    picture.data[0] = planes->data();
    picture.data[1] = planes->data() + ys * height;
    picture.data[2] = picture.data[1] + cs * (height / 2);
    picture.stride[0] = ys;
    picture.stride[1] = picture.stride[2] = cs;
    picture.owner = planes;
    return picture;
}

// Milliseconds per call of `run`, over enough calls for a quarter second.
template <typename Run> double ms_per_call(Run run)
{
    run();
    int calls = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(250) || calls < 10) {
        run();
        ++calls;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / calls;
}

} // namespace

int main()
{
    const PlanarPicture picture = test_picture(1280, 720);
    const QSize full(picture.width, picture.height);
    std::printf("%-22s %11s %14s %8s\n", "shown at", "planes first", "whole, sampled", "ratio");
    for (const QSize shown : {QSize(395, 222), QSize(790, 444), QSize(1580, 889)}) {
        ZoomGeometry geometry;
        geometry.present(full, true, shown);
        const ZoomGeometry::Plan plan = geometry.plan(full, shown);
        PictureConverter converter;
        // As the view does: the last picture is handed back to be written over.
        QImage kept;
        const double ours =
            ms_per_call([&] { kept = converter.convert({}, picture, plan, std::move(kept)); });
        // The whole picture converted at its size, then sampled to the view.
        SwsContext* whole =
            sws_getContext(full.width(), full.height(), AV_PIX_FMT_YUV420P, full.width(),
                           full.height(), AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        cv::Mat converted(full.height(), full.width(), CV_8UC4);
        QImage image(plan.visible.size(), QImage::Format_RGB32);
        cv::Mat out(image.height(), image.width(), CV_8UC4, image.bits(),
                    std::size_t(image.bytesPerLine()));
        const double theirs = ms_per_call([&] {
            std::uint8_t* into[4] = {converted.data, nullptr, nullptr, nullptr};
            const int stride[4] = {int(converted.step[0]), 0, 0, 0};
            sws_scale(whole, picture.data, picture.stride, 0, full.height(), into, stride);
            cv::resize(converted, out, out.size(), 0, 0, cv::INTER_NEAREST);
        });
        sws_freeContext(whole);
        std::printf("%4dx%-17d %11.3f %14.3f %8.2f%s\n", plan.visible.width(),
                    plan.visible.height(), ours, theirs, ours / theirs,
                    converter.sampled_planes_first() ? "" : "  (converted first)");
    }
    return 0;
}
