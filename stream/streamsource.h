#pragma once

#include "stream/frame.h"
#include "stream/framesize.h"

#include <memory>
#include <string>

namespace cv
{
class VideoCapture;
}
class PacketDecoder;

// Where a run's pictures come from: the capture, and for a network stream
// the decoder of its packets. The capture library reads and demultiplexes
// the stream in both cases; the pictures of a network stream are decoded
// here (see PacketDecoder), the rest by the library itself.
class StreamSource
{
public:
    // Opens `url` (see create_capture for the time-outs). A network stream
    // whose codec has no decoder here is opened again for the library to
    // decode. Throws what the library throws.
    static std::unique_ptr<StreamSource> open(const std::string& url, int open_timeout_ms,
                                              int read_timeout_ms);
    ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    bool is_opened() const;
    // The picture size the stream announced; 0×0 when it did not.
    FrameSize announced_size() const;
    // The next picture; false when the stream gave none for now.
    bool read(Frame& frame);
    // Whether the pictures are decoded here rather than by the library.
    bool decodes_packets() const { return _decoder != nullptr; }

private:
    StreamSource() = default;

    std::unique_ptr<cv::VideoCapture> _capture;
    std::unique_ptr<PacketDecoder> _decoder;
    cv::Mat _packet;
};
