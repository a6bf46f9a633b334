/*
 * Makes H.264 test material and cuts it up for sending. The encoder gives one Annex-B packet per
 * noise picture, nal_units() splits such a packet at its start codes, and h264_payloads() packs
 * those units into RTP payloads, breaking up the ones that are too large.
 */
#include "encodedpictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <random>

QList<QByteArray> encoded_h264_pictures(int width, int height, int count)
{
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return {};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    // One group spans all the pictures, so those after the first build on the ones before. Without
    // B-frames the packets come out in display order.
    context->gop_size = count;
    context->max_b_frames = 0;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    av_log_set_level(AV_LOG_ERROR);
    QList<QByteArray> pictures;
    if (avcodec_open2(context, codec, nullptr) == 0) {
        AVFrame* picture = av_frame_alloc();
        picture->format = context->pix_fmt;
        picture->width = width;
        picture->height = height;
        av_frame_get_buffer(picture, 0);
        AVPacket* packet = av_packet_alloc();
        // The fixed seed gives the same noise in every run.
        std::mt19937 noise(7);
        auto drain = [&] {
            while (avcodec_receive_packet(context, packet) == 0) {
                pictures << QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
                av_packet_unref(packet);
            }
        };
        for (int i = 0; i < count; ++i) {
            // The encoder may still hold a reference to the buffer of the picture before, which
            // must not change under it.
            av_frame_make_writable(picture);
            for (int plane = 0; plane < 3; ++plane) {
                const int rows = plane ? height / 2 : height;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < picture->linesize[plane]; ++x)
                        picture->data[plane][y * picture->linesize[plane] + x] =
                            std::uint8_t(noise());
            }
            picture->pts = i;
            avcodec_send_frame(context, picture);
            drain();
        }
        // A null frame tells the encoder that no more follow, so that it gives out whatever it
        // still holds.
        avcodec_send_frame(context, nullptr);
        drain();
        av_packet_free(&packet);
        av_frame_free(&picture);
    }
    avcodec_free_context(&context);
    return pictures;
}

QList<QByteArray> nal_units(const QByteArray& stream)
{
    QList<QByteArray> units;
    int at = stream.indexOf(QByteArray("\0\0\1", 3));
    while (at >= 0) {
        const int begin = at + 3;
        int next = stream.indexOf(QByteArray("\0\0\1", 3), begin);
        int end = next < 0 ? int(stream.size()) : next;
        // In 00 00 00 01 67 00 00 00 01 68 the second match begins at byte 6, and stepping back
        // over byte 5 leaves the unit 67 alone. A NAL unit never ends in a zero byte, so nothing
        // of its own is lost.
        while (next >= 0 && end > begin && stream[end - 1] == '\0')
            --end; // the leading zero of a four-byte start code
        units << stream.mid(begin, end - begin);
        at = next;
    }
    return units;
}

QList<QByteArray> h264_payloads(const QByteArray& picture, int most)
{
    constexpr int FU_A = 28;
    QList<QByteArray> payloads;
    for (const QByteArray& unit : nal_units(picture)) {
        if (unit.size() <= most) {
            payloads << unit;
            continue;
        }
        // The unit's first byte is not sent itself: its top three bits go into the indicator and
        // its type into each fragment's header, which is why the cutting starts at byte 1.
        const char indicator = char((unit[0] & 0xe0) | FU_A);
        const int type = unit[0] & 0x1f;
        // A unit of 2501 bytes that begins with 0x65, with `most` at 1000, is cut at 1, 1001 and
        // 2001. The indicator is 0x7c, the headers are 0x85, 0x05 and 0x45, and the payloads are
        // 1002, 1002 and 502 bytes long, two more than the data they carry.
        for (int at = 1; at < unit.size(); at += most) {
            const bool start = at == 1;
            const bool end = at + most >= unit.size();
            const char header = char((start ? 0x80 : 0) | (end ? 0x40 : 0) | type);
            payloads << QByteArray(1, indicator) + QByteArray(1, header) + unit.mid(at, most);
        }
    }
    return payloads;
}
