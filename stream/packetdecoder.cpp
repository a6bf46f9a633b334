#include "stream/packetdecoder.h"

#include <opencv2/videoio.hpp>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <thread>

namespace
{

// The capture names the codec by FFmpeg's own four-letter name where there
// is one ("h264", "hevc"), else by its container tag ("MJPG").
AVCodecID codec_of(cv::VideoCapture& capture)
{
    const auto fourcc = uint32_t(capture.get(cv::CAP_PROP_FOURCC));
    const char name[5] = {char(fourcc & 0xff), char((fourcc >> 8) & 0xff),
                          char((fourcc >> 16) & 0xff), char((fourcc >> 24) & 0xff), '\0'};
    if (const AVCodec* codec = avcodec_find_decoder_by_name(name))
        return codec->id;
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(),
                                        avformat_get_mov_video_tags(), nullptr};
    return av_codec_get_id(tables, fourcc);
}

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

std::unique_ptr<PacketDecoder> PacketDecoder::for_capture(cv::VideoCapture& capture)
{
    const AVCodec* codec = avcodec_find_decoder(codec_of(capture));
    if (!codec)
        return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return nullptr;
    std::unique_ptr<PacketDecoder> decoder(new PacketDecoder(context));
    context->width = int(capture.get(cv::CAP_PROP_FRAME_WIDTH));
    context->height = int(capture.get(cv::CAP_PROP_FRAME_HEIGHT));
    // The parameter sets from the session description, where the stream has
    // them; otherwise they come with the pictures.
    const int extra_index = int(capture.get(cv::CAP_PROP_CODEC_EXTRADATA_INDEX));
    cv::Mat extra;
    if (extra_index > 0 && capture.retrieve(extra, extra_index) && !extra.empty()) {
        const std::size_t size = extra.total() * extra.elemSize();
        context->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (context->extradata) {
            std::memcpy(context->extradata, extra.data, size);
            context->extradata_size = int(size);
        }
    }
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
    decoder->_packet = av_packet_alloc();
    if (!decoder->_picture || !decoder->_packet)
        return nullptr;
    return decoder;
}

PacketDecoder::PacketDecoder(AVCodecContext* context) : _context(context) {}

PacketDecoder::~PacketDecoder()
{
    sws_freeContext(_convert);
    av_packet_free(&_packet);
    av_frame_free(&_picture);
    avcodec_free_context(&_context);
}

bool PacketDecoder::decode(const cv::Mat& packet, Frame& frame)
{
    if (packet.empty() || !packet.isContinuous())
        return false;
    const std::size_t size = packet.total() * packet.elemSize();
    _buffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(_buffer.data(), packet.data, size);
    std::fill(_buffer.begin() + std::ptrdiff_t(size), _buffer.end(), 0);
    _packet->data = _buffer.data();
    _packet->size = int(size);
    bool got = false;
    int sent = avcodec_send_packet(_context, _packet);
    for (;;) {
        const int received = avcodec_receive_frame(_context, _picture);
        if (received != 0)
            break;
        got = convert(frame) || got;
        av_frame_unref(_picture);
    }
    // A decoder that was full takes the packet once its pictures are out.
    if (sent == AVERROR(EAGAIN) && avcodec_send_packet(_context, _packet) == 0 &&
        avcodec_receive_frame(_context, _picture) == 0) {
        got = convert(frame) || got;
        av_frame_unref(_picture);
    }
    _packet->data = nullptr;
    _packet->size = 0;
    return got;
}

bool PacketDecoder::convert(Frame& frame)
{
    const int width = _picture->width;
    const int height = _picture->height;
    if (width <= 0 || height <= 0)
        return false;
    bool full_range = false;
    const AVPixelFormat format = plain_format(AVPixelFormat(_picture->format), full_range);
    full_range = full_range || _picture->color_range == AVCOL_RANGE_JPEG;
    _convert = sws_getCachedContext(_convert, width, height, format, width, height,
                                    AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!_convert)
        return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(_convert, coefficients, full_range ? 1 : 0, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    frame.create(height, width, CV_8UC3);
    uint8_t* target[4] = {frame.data, nullptr, nullptr, nullptr};
    const int target_stride[4] = {int(frame.step[0]), 0, 0, 0};
    return sws_scale(_convert, _picture->data, _picture->linesize, 0, height, target,
                     target_stride) == height;
}
