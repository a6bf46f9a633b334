#include "view/pictureconverter.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <opencv2/core.hpp>

#include <QImage>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// A planar picture (YUV, 4:2:0 when `subsampled`, else 4:4:4) of `image`,
// with its own memory; the colours are limited-range BT.601 as cameras send.
// With `interleaved`, 4:2:0 with its chroma in one plane (NV12).
PlanarPicture planar_of(const QImage& image, bool subsampled, bool interleaved = false)
{
    const int w = image.width();
    const int h = image.height();
    const int cw = subsampled ? (w + 1) / 2 : w;
    const int ch = subsampled ? (h + 1) / 2 : h;
    // Rows padded to 64 bytes and room after the planes, as decoders leave.
    const int ys = (w + 63) / 64 * 64;
    const int cs = (cw + 63) / 64 * 64;
    auto planes =
        std::make_shared<std::vector<uint8_t>>(std::size_t(ys * h + 2 * cs * ch + 2 * cs + 256));
    uint8_t* y_plane = planes->data();
    uint8_t* u_plane = y_plane + ys * h;
    uint8_t* v_plane = u_plane + cs * ch;
    auto clamp8 = [](double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb rgb = image.pixel(x, y);
            const double r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
            y_plane[y * ys + x] = clamp8(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
            if (subsampled && (x % 2 || y % 2))
                continue;
            const int at = subsampled ? (y / 2) * cs + x / 2 : y * cs + x;
            const uint8_t u = clamp8(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
            const uint8_t v = clamp8(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
            if (interleaved) {
                u_plane[(y / 2) * cs * 2 + x / 2 * 2] = u;
                u_plane[(y / 2) * cs * 2 + x / 2 * 2 + 1] = v;
            } else {
                u_plane[at] = u;
                v_plane[at] = v;
            }
        }
    PlanarPicture picture;
    picture.width = w;
    picture.height = h;
    picture.pixel_format = interleaved  ? AV_PIX_FMT_NV12
                           : subsampled ? AV_PIX_FMT_YUV420P
                                        : AV_PIX_FMT_YUV444P;
    picture.data[0] = y_plane;
    picture.data[1] = u_plane;
    picture.data[2] = v_plane;
    picture.stride[0] = ys;
    picture.stride[1] = picture.stride[2] = cs;
    if (interleaved) {
        picture.data[2] = nullptr;
        picture.stride[1] = cs * 2;
        picture.stride[2] = 0;
    }
    picture.owner = planes;
    return picture;
}

// Each pixel of `shown` lies, in every channel and within `tolerance`,
// between the darkest and the brightest of the reference pixels at its place
// and one pixel around it: the same place, whatever the filter blended there.
bool alike_within_a_pixel(const QImage& shown, const QImage& reference, int tolerance)
{
    if (shown.size() != reference.size())
        return false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            int low[3] = {255, 255, 255};
            int high[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint p(x + dx, y + dy);
                    if (!reference.rect().contains(p))
                        continue;
                    const QRgb r = reference.pixel(p);
                    const int channels[3] = {qRed(r), qGreen(r), qBlue(r)};
                    for (int c = 0; c < 3; ++c) {
                        low[c] = std::min(low[c], channels[c]);
                        high[c] = std::max(high[c], channels[c]);
                    }
                }
            const QRgb s = shown.pixel(x, y);
            const int channels[3] = {qRed(s), qGreen(s), qBlue(s)};
            for (int c = 0; c < 3; ++c)
                if (channels[c] < low[c] - tolerance || channels[c] > high[c] + tolerance)
                    return false;
        }
    return true;
}

// The same picture as blue-green-red.
cv::Mat bgr_of(const QImage& image)
{
    cv::Mat frame(image.height(), image.width(), CV_8UC3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb rgb = image.pixel(x, y);
            frame.at<cv::Vec3b>(y, x) = {uchar(qBlue(rgb)), uchar(qGreen(rgb)), uchar(qRed(rgb))};
        }
    return frame;
}

// Blocks of 8x6 pixels: whole chroma samples. Subsampled colour is
// reconstructed by blending neighbouring samples at its edges: there the
// blocks are shades of grey, whose places tell.
QImage blocks(QSize size, bool grey_only)
{
    auto grey = [](int x, int y) { return ((x / 8) * 37 + (y / 6) * 53) % 220 + 18; };
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(
                x, y,
                grey_only ? qRgb(grey(x, y), grey(x, y), grey(x, y))
                          : qRgb((x / 8) * 37 % 256, (y / 6) * 53 % 256, (x / 8 + y / 6) % 256));
    return image;
}

} // namespace

class TestPictureConverter : public QObject
{
    Q_OBJECT

private slots:
    void planes_show_as_the_same_picture_data();
    void planes_show_as_the_same_picture();
    void odd_sizes_and_unreadable_formats();
    void a_picture_handed_back_is_written_over_only_when_free();
};

void TestPictureConverter::planes_show_as_the_same_picture_data()
{
    QTest::addColumn<int>("format"); // 0: 4:4:4, 1: 4:2:0, 2: NV12
    QTest::addColumn<QSize>("view");
    QTest::addColumn<int>("wheel_steps");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("sampled_first");
    const char* names[] = {"4:4:4", "4:2:0", "NV12"};
    for (int format = 0; format < 3; ++format) {
        const char* kind = names[format];
        QTest::addRow("%s fitted smaller", kind)
            << format << QSize(640, 480) << 0 << QPoint() << true;
        QTest::addRow("%s fitted in a grid cell", kind)
            << format << QSize(395, 235) << 0 << QPoint() << true;
        QTest::addRow("%s fitted larger", kind)
            << format << QSize(1920, 1080) << 0 << QPoint() << true;
        QTest::addRow("%s zoomed in, off centre", kind)
            << format << QSize(640, 480) << 6 << QPoint(500, 100) << false;
        QTest::addRow("%s far in at a corner", kind)
            << format << QSize(640, 480) << 14 << QPoint(630, 470) << false;
    }
}

void TestPictureConverter::planes_show_as_the_same_picture()
{
    // The decoder's planes show the same part at the same scale as the same
    // picture given as blue-green-red, colours within the conversion's
    // rounding: whether the planes are sampled to the shown size before the
    // conversion (a fitted picture) or converted first (zoomed in).
    QFETCH(int, format);
    QFETCH(QSize, view);
    QFETCH(int, wheel_steps);
    QFETCH(QPoint, cursor);
    QFETCH(bool, sampled_first);
    const QSize picture(1280, 720);
    const QImage image = blocks(picture, format != 0);
    ZoomGeometry geometry;
    geometry.present(picture, true, view);
    for (int i = 0; i < wheel_steps; ++i)
        geometry.wheel(120, cursor, picture, view);
    const ZoomGeometry::Plan plan = geometry.plan(picture, view);

    PictureConverter from_planes, from_bgr;
    const QImage shown = from_planes.convert({}, planar_of(image, format != 0, format == 2), plan);
    const QImage reference = from_bgr.convert(bgr_of(image), {}, plan);
    QVERIFY(!shown.isNull());
    QCOMPARE(from_planes.sampled_planes_first(), sampled_first);
    QCOMPARE(shown.size(), reference.size());
    QVERIFY(alike_within_a_pixel(shown.convertToFormat(QImage::Format_RGB32),
                                 reference.convertToFormat(QImage::Format_RGB32), 6));
}

void TestPictureConverter::odd_sizes_and_unreadable_formats()
{
    // Odd picture and view sizes round the chroma planes up; every row of
    // the result is filled from the picture (a grey one stays grey).
    QImage grey(1279, 719, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    ZoomGeometry geometry;
    const QSize view(333, 187);
    geometry.present(grey.size(), true, view);
    PictureConverter converter;
    const QImage shown =
        converter.convert({}, planar_of(grey, true), geometry.plan(grey.size(), view));
    QVERIFY(converter.sampled_planes_first());
    QVERIFY(!shown.isNull());
    QVERIFY(shown.width() <= view.width() && shown.height() <= view.height());
    for (const QPoint at : {QPoint(0, 0), QPoint(shown.width() - 1, shown.height() - 1)}) {
        const QRgb pixel = shown.pixel(at);
        QVERIFY2(std::abs(qRed(pixel) - 128) <= 3 && std::abs(qBlue(pixel) - 128) <= 3,
                 qPrintable(QString::number(pixel, 16)));
    }

    // A picture the converter cannot read shows nothing rather than garbage.
    PlanarPicture hardware = planar_of(grey, true);
    hardware.pixel_format = AV_PIX_FMT_VAAPI;
    QVERIFY(converter.convert({}, hardware, geometry.plan(grey.size(), view)).isNull());
    hardware.pixel_format = AV_PIX_FMT_NONE;
    QVERIFY(converter.convert({}, hardware, geometry.plan(grey.size(), view)).isNull());
}

void TestPictureConverter::a_picture_handed_back_is_written_over_only_when_free()
{
    // The last picture handed back is filled with the next one, so that a
    // stream of pictures allocates nothing; one that somebody still holds
    // (a copy taken for a snapshot, a test) keeps what it showed.
    const QSize picture(1280, 720);
    const QSize view(640, 360);
    ZoomGeometry geometry;
    geometry.present(picture, true, view);
    const ZoomGeometry::Plan plan = geometry.plan(picture, view);
    QImage dark(picture, QImage::Format_RGB32), light(picture, QImage::Format_RGB32);
    dark.fill(qRgb(30, 30, 30));
    light.fill(qRgb(220, 220, 220));
    const PlanarPicture dark_planes = planar_of(dark, true), light_planes = planar_of(light, true);

    PictureConverter converter;
    QImage shown = converter.convert({}, dark_planes, plan);
    const uchar* memory = shown.constBits();
    shown = converter.convert({}, light_planes, plan, std::move(shown));
    QCOMPARE(shown.constBits(), memory);
    QVERIFY(qRed(shown.pixel(10, 10)) > 200);

    const QImage held = shown;
    shown = converter.convert({}, dark_planes, plan, std::move(shown));
    QVERIFY(shown.constBits() != held.constBits());
    QVERIFY(qRed(held.pixel(10, 10)) > 200);
    QVERIFY(qRed(shown.pixel(10, 10)) < 50);

    // Another size is a new picture.
    geometry.resized(picture, QSize(320, 180));
    const QImage smaller =
        converter.convert({}, dark_planes, geometry.plan(picture, QSize(320, 180)), shown);
    QCOMPARE(smaller.size(), QSize(320, 180));
}

QTEST_GUILESS_MAIN(TestPictureConverter)
#include "test_pictureconverter.moc"
