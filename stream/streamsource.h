#pragma once

#include "stream/frame.h"
#include "stream/framesize.h"
#include "stream/networkstream.h"

#include <atomic>
#include <memory>
#include <string>

namespace cv
{
class VideoCapture;
}

// Where a run's pictures come from: a network stream that the program reads
// and decodes itself (see NetworkStream), or, for anything else (a local
// device, a file), the capture library.
class StreamSource
{
public:
    struct Opening {
        std::unique_ptr<StreamSource> source; // set when opened
        OpenFailure failure = OpenFailure::None;
        std::string codec;
    };

    // A network stream, opened in the calling thread (see NetworkStream::open).
    static Opening open_network(const std::string& url, const std::atomic<bool>& running,
                                int open_timeout_ms, int read_timeout_ms);
    // Anything else, through the capture library; may block for as long as
    // the library does. Throws what the library throws.
    static std::unique_ptr<StreamSource> open_capture(const std::string& url);
    ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    bool is_opened() const;
    // The picture size the stream announced; 0x0 when it did not.
    FrameSize announced_size() const;
    // The next picture; false when the stream gave none for now.
    bool read(Frame& frame);
    // Whether the stream has ended for good (reading on is pointless).
    bool ended() const { return _network && _network->ended(); }
    // Whether a network stream decodes its pictures (see
    // NetworkStream::set_decoding); anything else always decodes.
    void set_decoding(bool decoding)
    {
        if (_network)
            _network->set_decoding(decoding);
    }
    // The network stream, when the source is one.
    const NetworkStream* network() const { return _network.get(); }

private:
    StreamSource() = default;

    std::unique_ptr<NetworkStream> _network;
    std::unique_ptr<cv::VideoCapture> _capture;
};
