#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

// A track of a clip as its packets come: the codec (an AVCodecID), and what
// the file's header needs of it.
struct ClipVideo {
    int codec_id = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> extradata; // parameter sets (Annex B or avcC/hvcC)
};
struct ClipAudio {
    int codec_id = 0;
    int sample_rate = 0;
    int channels = 1;
    std::vector<std::uint8_t> extradata; // AAC's AudioSpecificConfig
};

// Writes one Matroska file of a camera's packets as they came, with no
// decoding: the codec's parameters in the header, each packet at its time
// from the clip's start (made to rise). A file that is cut short (the
// program killed, the power lost) still plays up to its last cluster: each
// cluster is written when it closes, at most every CLUSTER_MS, and the file
// is synced to the disk then; the index and the duration come at close().
class ClipWriter
{
public:
    static constexpr int CLUSTER_MS = 1000;

    ClipWriter() = default;
    ~ClipWriter();
    ClipWriter(const ClipWriter&) = delete;
    ClipWriter& operator=(const ClipWriter&) = delete;

    // Makes the file at `path` (which must not exist) and writes its header;
    // empty when done, else why not ("No space left on device").
    std::string open(const std::string& path, const ClipVideo& video,
                     const std::optional<ClipAudio>& audio = std::nullopt);
    bool is_open() const { return _context != nullptr; }
    // Writes a packet `time_ms` after the clip's start; false when the file
    // could not take it (error() says why; the file is then closed).
    bool write_video(const std::uint8_t* data, std::size_t size, std::int64_t time_ms, bool key);
    bool write_audio(const std::uint8_t* data, std::size_t size, std::int64_t time_ms);
    // Finishes the file (index, duration) and closes it; empty when done.
    std::string close();
    const std::string& error() const { return _error; }
    std::int64_t bytes_written() const { return _bytes; }
    // The clip's length so far: its last packet's time.
    std::int64_t length_ms() const { return _last_ms[0]; }

private:
    static int write_packet(void* self, std::uint8_t* data, int size);
    static std::int64_t seek(void* self, std::int64_t offset, int whence);
    bool write(int track, const std::uint8_t* data, std::size_t size, std::int64_t time_ms,
               bool key);
    void fail(const std::string& why);
    void release();

    AVFormatContext* _context = nullptr;
    AVIOContext* _io = nullptr;
    int _fd = -1;
    int _audio_track = -1;
    std::int64_t _last_ms[2] = {-1, -1};
    std::int64_t _bytes = 0;
    std::int64_t _synced_at_ms = 0;
    std::string _error;
};
