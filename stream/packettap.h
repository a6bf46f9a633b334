#pragma once

#include "rtsp/sessiondescription.h"
#include "stream/trackclock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AVCodecParserContext;
struct AVCodecContext;

// What a worker's stream is, for a recording: its codec (an AVCodecID), its
// pictures' size and parameter sets. `run` counts the streams the worker
// opened: a new one (a reconnection) starts its clock anew.
struct TappedFormat {
    int codec_id = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> extradata;
    // The stream's sound track, where it has one (played in a session of
    // its own).
    AudioTrack sound;
    int run = 0;
    // Where the packets' media time stands on the desktop's clock.
    std::shared_ptr<const TrackClock> clock;
};

// One compressed picture as it came.
struct TappedPacket {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    long long stream_us = 0; // on the stream's own clock
    bool key = false;
};

// The packets of the stream a worker reads, as they came, for a recording.
// The packets since the last key picture are kept always (at most
// HELD_MAX_BYTES), so that a recording begun now starts with the moments
// before it. A picture size or parameter sets that the stream did not
// announce are read from its key pictures. The worker's thread feeds it;
// listeners hear each packet in that thread, under the tap's lock: they
// must not block, nor call the tap.
class PacketTap
{
public:
    static constexpr std::size_t HELD_MAX_BYTES = 32u << 20;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void take(const std::shared_ptr<const TappedFormat>& format,
                          const TappedPacket& packet) = 0;
    };

    PacketTap();
    ~PacketTap();
    PacketTap(const PacketTap&) = delete;
    PacketTap& operator=(const PacketTap&) = delete;

    // The worker's side. A stream was opened: its codec, size (0 where not
    // known) and parameter sets.
    void begin(int codec_id, int width, int height, std::vector<std::uint8_t> extradata,
               const AudioTrack& sound = {});
    void take(const std::uint8_t* data, std::size_t size, long long stream_us, bool key);
    // The stream was closed.
    void end();

    // A listener gets the packets since the last key picture at once, then
    // each one as it comes.
    void listen(const std::shared_ptr<Listener>& listener);
    void unlisten(const Listener* listener);
    // Where the packets' media time stands on the desktop's clock.
    std::shared_ptr<const TrackClock> clock() const { return _clock; }
    // Whether the tap has a stream (between begin and end).
    bool open() const;
    // How far back the packets kept reach: from the last key picture to the
    // newest packet, by the stream's clock; negative while none is kept.
    std::chrono::milliseconds kept_span() const;

private:
    // Fills in the size and parameter sets the stream did not announce.
    void learn_from(const std::vector<std::uint8_t>& key_picture);

    mutable std::mutex _lock;
    // Replaced whole when it changes: listeners keep the one their packets had.
    std::shared_ptr<const TappedFormat> _format = std::make_shared<TappedFormat>();
    bool _open = false;
    std::vector<TappedPacket> _held; // from the last key picture on
    std::size_t _held_bytes = 0;
    std::vector<std::weak_ptr<Listener>> _listeners;
    std::shared_ptr<TrackClock> _clock = std::make_shared<TrackClock>();
    AVCodecParserContext* _parser = nullptr;
    AVCodecContext* _parser_context = nullptr;
};
