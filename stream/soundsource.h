#pragma once

#include "rtsp/openfailure.h"
#include "rtsp/rtptime.h"
#include "rtsp/sessiondescription.h"
#include "stream/ffmpeginterrupt.h"
#include "stream/trackclock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RtspClient;
class SoundDecoder;

// Where a camera's sound comes from: a session of its own beside the
// picture's, which sets up the sound track alone, read in the calling thread
// like StreamSource. Over RTSP the program's own client plays it (RTP over
// the session's TCP connection); a camera that refuses TCP, or any other
// kind of source, is read with libavformat with its sound alone. Every wait
// gives way to the owner's running flag and the operation's deadline.
// Destroying it ends the session with its TEARDOWN.
class SoundSource
{
public:
    struct Opening {
        std::unique_ptr<SoundSource> source;
        OpenFailure failure = OpenFailure::None;
        // The sound's codec as the user reads it, for a NoDecoder failure.
        std::string codec;
    };
    // One frame of sound as it came.
    struct Packet {
        std::vector<std::uint8_t> data;
        double media = 0; // its first sample's time on the track's clock, seconds
        bool after_loss = false;
        std::chrono::steady_clock::time_point arrival;
    };

    static Opening open(const std::string& url, const std::atomic<bool>& running,
                        int open_timeout_ms, int read_timeout_ms);
    ~SoundSource();
    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    // The track: its codec, rate and channels ("PCMA 8 kHz mono").
    const AudioTrack& track() const { return _track; }
    // A decoder for it; null where its codec has none here.
    std::unique_ptr<SoundDecoder> make_decoder() const;
    // The next frame; false when none came for now.
    bool read(Packet& packet);
    // Reads in batches of `ms` for sound that is kept, not heard.
    void set_gathering(int ms);
    bool ended() const { return _ended; }
    // The track's tie to the camera's wall clock, once a sender report came.
    std::optional<ClockLink> clock_link() const;

private:
    SoundSource() = default;
    bool read_rtsp(Packet& packet);

    AudioTrack _track;
    std::unique_ptr<RtspClient> _rtsp;
    std::unique_ptr<FfmpegInterrupt> _interrupt;
    FormatContextPtr _context;
    PacketPtr _packet;
    int _stream = -1;
    int _read_timeout_ms = 0;
    bool _ended = false;
    RtpTime _rtp_time;
};

// A sound stream libavformat found, as the program names its tracks.
AudioTrack audio_track_of(int codec_id, int sample_rate, int channels);
