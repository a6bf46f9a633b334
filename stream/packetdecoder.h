#pragma once

#include "stream/frame.h"

#include <memory>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

// Decodes the compressed packets of a stream into frames that keep the
// decoder's own pictures (planar, by reference), one picture out for each
// picture in. libavcodec's default frame threads each hold a picture back: a
// frame of delay per core (280 ms at 25 frames/s on eight cores). This
// decoder uses one thread, or slice threads for pictures larger
// than Full HD; neither adds delay.
class PacketDecoder
{
public:
    // Threads that may share the slices of one large picture.
    static constexpr int SLICE_THREADS_MAX = 4;

    // A decoder for a stream with these parameters (codec, size, parameter
    // sets); none when its codec has no decoder here.
    static std::unique_ptr<PacketDecoder> for_stream(const AVCodecParameters& parameters);
    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // Feeds one packet. True when a picture came out, set in `frame`; false
    // when the packet gave none (a picture that needs one not yet seen, a
    // damaged one).
    bool decode(const AVPacket& packet, Frame& frame);
    // The time stamp of the last picture decode() gave, in the packets'
    // units; AV_NOPTS_VALUE when it had none.
    long long picture_time() const { return _picture_time; }
    // Forgets the pictures it holds, for a stream taken up again at a key
    // picture after packets were skipped.
    void reset();

private:
    explicit PacketDecoder(AVCodecContext* context);
    bool convert(Frame& frame);

    AVCodecContext* _context = nullptr;
    AVFrame* _picture = nullptr;
    long long _picture_time = 0;
};
