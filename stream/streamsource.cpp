#include "stream/streamsource.h"

#include "stream/captureopener.h"
#include "stream/packetdecoder.h"

#include <opencv2/videoio.hpp>

namespace
{

// A network stream sends a picture in at most a few packets; more in a row
// without one (the wait for a key frame, damage) end this read, so that the
// run keeps checking whether it should stop.
constexpr int PACKETS_PER_READ_MAX = 16;

} // namespace

std::unique_ptr<StreamSource> StreamSource::open(const std::string& url, int open_timeout_ms,
                                                 int read_timeout_ms)
{
    std::unique_ptr<StreamSource> source(new StreamSource);
    if (is_network_stream_url(url)) {
        source->_capture = create_capture(url, open_timeout_ms, read_timeout_ms, true);
        if (!source->_capture->isOpened())
            return source;
        source->_decoder = PacketDecoder::for_capture(*source->_capture);
        if (source->_decoder)
            return source;
        source->_capture->release();
    }
    source->_capture = create_capture(url, open_timeout_ms, read_timeout_ms, false);
    try {
        // Only back ends with a queue of their own take this; it keeps it short.
        source->_capture->set(cv::CAP_PROP_BUFFERSIZE, 1);
    } catch (...) {
    }
    return source;
}

StreamSource::~StreamSource()
{
    // The decoder goes first: it may refer to nothing of the capture, but the
    // capture's release can take a while and should not be waited on twice.
    _decoder.reset();
    if (!_capture)
        return;
    try {
        _capture->release();
    } catch (...) {
    }
}

bool StreamSource::is_opened() const
{
    try {
        return _capture && _capture->isOpened();
    } catch (...) {
        return false;
    }
}

FrameSize StreamSource::announced_size() const
{
    try {
        return {int(_capture->get(cv::CAP_PROP_FRAME_WIDTH)),
                int(_capture->get(cv::CAP_PROP_FRAME_HEIGHT))};
    } catch (...) {
        return {0, 0};
    }
}

bool StreamSource::read(Frame& frame)
{
    try {
        if (!_decoder)
            return _capture->isOpened() && _capture->read(frame) && !frame.empty();
        for (int i = 0; i < PACKETS_PER_READ_MAX; ++i) {
            if (!_capture->read(_packet) || _packet.empty())
                return false;
            if (_decoder->decode(_packet, frame))
                return true;
        }
    } catch (...) {
        // An error inside the library counts as a failed read.
    }
    return false;
}
