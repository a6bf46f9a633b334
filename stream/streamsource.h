#pragma once

#include "rtsp/openfailure.h"
#include "rtsp/rtptime.h"
#include "rtsp/sessiondescription.h"
#include "stream/ffmpeginterrupt.h"
#include "stream/frame.h"
#include "stream/framesize.h"
#include "stream/trackclock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PacketDecoder;
class PacketTap;
class RtspClient;

// What a playing stream has delivered so far, for the user's stream facts.
struct StreamCounters {
    std::int64_t packets = 0;  // video packets read
    std::int64_t pictures = 0; // pictures decoded from them
    std::int64_t bytes = 0;    // bytes of those packets
};

// Where a run's pictures come from: one stream (RTSP, HTTP, a file, ...) read
// and decoded by a PacketDecoder, all in the calling thread. An H.264 or H.265
// stream over RTSP that the camera sends over TCP is read by the program's
// own RtspClient, which hands over a picture as soon as its last packet
// arrives; everything else is read with libavformat, a local file at the pace
// of its own clock as if it were a camera. Every blocking call is
// interruptible: the stream checks its owner's running flag and
// the deadline of the operation under way (the open, one read) and gives up
// within a tenth of a second of either. No lock is shared with other streams,
// so a camera that hangs costs only its own thread. Destroying the stream
// ends the session with the server (an RTSP TEARDOWN), whether or not the
// owner was stopped, under a short deadline of its own.
class StreamSource
{
public:
    // The longest the goodbye to the server may take.
    static constexpr int CLOSE_TIMEOUT_MS = 500;
    // Sent to the camera, which may log it or treat clients by it.
    static const char* const USER_AGENT;

    struct Opening {
        std::unique_ptr<StreamSource> stream; // set when opened
        OpenFailure failure = OpenFailure::None;
        std::string codec; // the codec's name, for a NoDecoder failure
    };

    // Opens `url` within `open_timeout_ms`, or until `running` is cleared
    // (the result is then a failure the caller knows to ignore). `running`
    // must outlive the stream. A read waits at most `read_timeout_ms`.
    static Opening open(const std::string& url, const std::atomic<bool>& running,
                        int open_timeout_ms, int read_timeout_ms);
    ~StreamSource();
    StreamSource(const StreamSource&) = delete;
    StreamSource& operator=(const StreamSource&) = delete;

    // The picture size the stream announced; 0x0 when it did not.
    FrameSize announced_size() const;
    // The codec's short name ("h264", "hevc", "mjpeg").
    std::string codec_name() const;
    // The codec (an AVCodecID) and the parameter sets the stream announced,
    // for a recording of its packets.
    int codec_id() const;
    std::vector<std::uint8_t> codec_extradata() const;
    // Where every packet read goes as well, decoded or not (null for none).
    void set_tap(PacketTap* tap) { _tap = tap; }
    // How the pictures arrive: "TCP" or "UDP" (RTP over RTSP's connection,
    // or beside it), "UDP multicast", or the scheme of another protocol
    // ("HTTP"); empty when the library does not tell.
    std::string transport() const;
    // The next picture; false when none came for now (a read that timed out,
    // packets that gave no picture yet, a stop).
    bool read(Frame& frame);
    // Whether pictures are decoded. While not, a read takes the next packet
    // of the stream and drops it, so that the connection stays alive at
    // little cost; when decoding again, packets are dropped until the next
    // key picture, which the decoder starts anew from. Its packets are then
    // read in batches (GATHER_MS), since nothing shows them.
    void set_decoding(bool decoding);
    static constexpr int GATHER_MS = 100;
    bool decoding() const { return _decoding; }
    // Whether the server ended the stream (every later read fails at once).
    bool ended() const { return _ended; }
    // The camera's sound track, as its description or the container tells;
    // absent (no payload type) where it sends none. It is not played here.
    const AudioTrack& sound_track() const { return _sound_track; }
    // The pictures' tie to the camera's wall clock (their media time in the
    // pictures' stream_us, in seconds), once a sender report came.
    std::optional<ClockLink> clock_link() const;
    const StreamCounters& counters() const { return _counters; }

private:
    StreamSource() = default;
    bool read_rtsp(Frame& frame);
    // Holds a picture of a local file back until its time has come.
    void keep_pace(long long stream_us);
    // Whether a packet read is to be decoded: not while decoding is off, nor
    // before the first key picture after it came back on.
    bool take_packet(bool key);

    std::unique_ptr<FfmpegInterrupt> _interrupt;
    FormatContextPtr _context;
    PacketPtr _packet;
    std::unique_ptr<RtspClient> _rtsp;
    std::unique_ptr<PacketDecoder> _decoder;
    int _video = -1;
    int _read_timeout_ms = 0;
    bool _ended = false;
    bool _decoding = true;
    bool _awaiting_key = false;
    // A local file: its pictures are paced from the first one's wall time.
    bool _paced = false;
    bool _pace_started = false;
    long long _pace_first_us = 0;
    std::chrono::steady_clock::time_point _pace_start;
    RtpTime _rtp_time;
    AudioTrack _sound_track;
    PacketTap* _tap = nullptr;
    StreamCounters _counters;
};
