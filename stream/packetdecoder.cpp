#include "stream/packetdecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <thread>

namespace
{

// The full-range ("J") formats are their plain twins with full-range input.
AVPixelFormat plain_format(AVPixelFormat format, bool& full_range)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        full_range = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        full_range = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        full_range = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        full_range = true;
        return AV_PIX_FMT_YUV440P;
    default:
        return format;
    }
}

} // namespace

std::unique_ptr<PacketDecoder> PacketDecoder::for_stream(const AVCodecParameters& parameters)
{
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    std::unique_ptr<PacketDecoder> decoder(new PacketDecoder(context));
    // The codec, the size and the parameter sets from the session
    // description, where the stream has them; otherwise they come with the
    // pictures.
    if (avcodec_parameters_to_context(context, &parameters) < 0)
        return nullptr;
    context->thread_type = FF_THREAD_SLICE;
    // One thread per camera keeps the processors shared out among cameras
    // and costs least; only a picture larger than Full HD is worth splitting
    // among threads, where the camera encodes it in several slices.
    const bool large = context->width * context->height > 1920 * 1088;
    context->thread_count =
        large
            ? int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1u, SLICE_THREADS_MAX))
            : 1;
    if (avcodec_open2(context, codec, nullptr) < 0)
        return nullptr;
    decoder->_picture = av_frame_alloc();
    if (!decoder->_picture)
        return nullptr;
    return decoder;
}

PacketDecoder::PacketDecoder(AVCodecContext* context) : _context(context) {}

PacketDecoder::~PacketDecoder()
{
    av_frame_free(&_picture);
    avcodec_free_context(&_context);
}

bool PacketDecoder::decode(const AVPacket& packet, Frame& frame)
{
    if (packet.size <= 0)
        return false;
    bool got = false;
    const int sent = avcodec_send_packet(_context, &packet);
    for (;;) {
        const int received = avcodec_receive_frame(_context, _picture);
        if (received != 0)
            break;
        got = convert(frame) || got;
        av_frame_unref(_picture);
    }
    // A decoder that was full takes the packet once its pictures are out.
    if (sent == AVERROR(EAGAIN) && avcodec_send_packet(_context, &packet) == 0 &&
        avcodec_receive_frame(_context, _picture) == 0) {
        got = convert(frame) || got;
        av_frame_unref(_picture);
    }
    return got;
}

void PacketDecoder::reset()
{
    avcodec_flush_buffers(_context);
}

bool PacketDecoder::convert(Frame& frame)
{
    const int width = _picture->width;
    const int height = _picture->height;
    if (width <= 0 || height <= 0 || !_picture->data[0])
        return false;
    // The decoder's own picture, kept by reference: its planes are shared
    // with the decoder's buffer pool until every holder lets go.
    AVFrame* kept = av_frame_clone(_picture);
    if (!kept)
        return false;
    PlanarPicture planar;
    planar.width = width;
    planar.height = height;
    planar.pixel_format = plain_format(AVPixelFormat(kept->format), planar.full_range);
    planar.full_range = planar.full_range || kept->color_range == AVCOL_RANGE_JPEG;
    for (int i = 0; i < 4; ++i) {
        planar.data[i] = kept->data[i];
        planar.stride[i] = kept->linesize[i];
    }
    planar.owner = std::shared_ptr<const void>(kept, [](const void* held) {
        AVFrame* picture = static_cast<AVFrame*>(const_cast<void*>(held));
        av_frame_free(&picture);
    });
    frame = Frame(std::move(planar));
    _picture_time = _picture->best_effort_timestamp;
    return true;
}
