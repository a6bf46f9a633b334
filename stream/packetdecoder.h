#pragma once

#include "stream/frame.h"

#include <memory>
#include <vector>

namespace cv
{
class VideoCapture;
}
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Decodes the compressed packets of a network stream into blue-green-red
// frames, one picture out for each picture in. The capture library decodes
// with one frame thread per processor core, and each frame thread holds a
// picture back: a frame of delay per core (280 ms at 25 frames/s on eight
// cores). This decoder uses one thread, or slice threads for pictures larger
// than Full HD; neither adds delay.
class PacketDecoder
{
public:
    // Threads that may share the slices of one large picture.
    static constexpr int SLICE_THREADS_MAX = 4;

    // A decoder for the stream `capture` reads as packets (opened with
    // CAP_PROP_FORMAT -1), set up with the stream's parameter sets; none when
    // its codec has no decoder here.
    static std::unique_ptr<PacketDecoder> for_capture(cv::VideoCapture& capture);
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // Feeds one packet. True when a picture came out, written into `frame`
    // (reallocated only when its size or type differs); false when the
    // packet gave none (a picture that needs one not yet seen, a damaged one).
    bool decode(const cv::Mat& packet, Frame& frame);

private:
    explicit PacketDecoder(AVCodecContext* context);
    bool convert(Frame& frame);

    AVCodecContext* _context = nullptr;
    AVFrame* _picture = nullptr;
    AVPacket* _packet = nullptr;
    SwsContext* _convert = nullptr;
    std::vector<unsigned char>
        _buffer; // the packet with the padding the decoder reads past its end
};
