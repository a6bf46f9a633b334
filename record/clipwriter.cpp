/*
 * Packets enter through write_video() or write_audio() and meet in write(), which hands them to
 * libavformat's muxer. The muxer's bytes come back through the write_packet() and seek()
 * callbacks, to a descriptor this class owns. open() has to succeed first, and close() writes the
 * trailer that completes the file. A packet that cannot be written ends the clip through fail(),
 * which keeps the first error and releases everything; until the next open(), writes then return
 * false and close() just reports that error.
 */
#include "record/clipwriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{

constexpr int IO_BUFFER = 64 * 1024;

std::string av_error_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

ClipWriter::~ClipWriter()
{
    close();
}

// libavformat calls this when its buffer is to be emptied. One ::write may take only part of the
// data, so the loop goes on from `done`: 65536 bytes of which 40000 were taken leave 25536 for the
// next turn. A signal's interruption is retried; other errors go back as negative AVERROR codes.
int ClipWriter::write_packet(void* self, std::uint8_t* data, int size)
{
    auto* writer = static_cast<ClipWriter*>(self);
    int done = 0;
    while (done < size) {
        const ssize_t wrote = ::write(writer->_fd, data + done, std::size_t(size - done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += int(wrote);
    }
    // Counts what was handed over, so bytes rewritten after a seek back count again and the total
    // can exceed the file's size.
    writer->_bytes += size;
    return size;
}

std::int64_t ClipWriter::seek(void* self, std::int64_t offset, int whence)
{
    auto* writer = static_cast<ClipWriter*>(self);
    // Here the muxer asks for the file's size, not for a move, so the position is put back after
    // measuring the end.
    if (whence == AVSEEK_SIZE) {
        const off_t here = ::lseek(writer->_fd, 0, SEEK_CUR);
        const off_t end = ::lseek(writer->_fd, 0, SEEK_END);
        ::lseek(writer->_fd, here, SEEK_SET);
        return end;
    }
    // The force flag is libavformat's own and has to be masked off before lseek() sees `whence`.
    const off_t at = ::lseek(writer->_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

std::string ClipWriter::open(const std::string& path, const ClipVideo& video,
                             const std::optional<ClipAudio>& audio)
{
    // A clip still open is finished first, so that one writer can make several files in turn; the
    // state below then starts anew.
    close();
    _error.clear();
    _bytes = 0;
    _last_ms[0] = _last_ms[1] = -1;
    _synced_at_ms = 0;
    _audio_track = -1;
    // O_EXCL makes an existing file an error, so an earlier recording is never overwritten.
    _fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (_fd < 0)
        return _error = std::strerror(errno);

    const AVOutputFormat* matroska = av_guess_format("matroska", nullptr, nullptr);
    if (avformat_alloc_output_context2(&_context, matroska, nullptr, nullptr) < 0 || !_context) {
        fail("the Matroska writer could not start");
        return _error;
    }
    auto* buffer = static_cast<unsigned char*>(av_malloc(IO_BUFFER));
    _io = buffer ? avio_alloc_context(buffer, IO_BUFFER, 1, this, nullptr,
                                      &ClipWriter::write_packet, &ClipWriter::seek)
                 : nullptr;
    if (!_io) {
        // The context did not take the buffer over, so it is freed here; av_free() accepts null
        // when the buffer itself was what failed.
        av_free(buffer);
        fail("out of memory");
        return _error;
    }
    _io->seekable = AVIO_SEEKABLE_NORMAL;
    _context->pb = _io;
    _context->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVStream* picture = avformat_new_stream(_context, nullptr);
    if (!picture) {
        fail("out of memory");
        return _error;
    }
    // Ticks of a millisecond let write() pass its times on without rescaling.
    picture->time_base = {1, 1000};
    AVCodecParameters* parameters = picture->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AVCodecID(video.codec_id);
    parameters->width = video.width;
    parameters->height = video.height;
    auto set_extradata = [](AVCodecParameters* to, const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty())
            return true;
        // The stream's parameters own this memory and free it with FFmpeg's allocator, so it
        // cannot point into the vector. The zeroed padding is there because FFmpeg's bit readers
        // may read past the end.
        to->extradata =
            static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!to->extradata)
            return false;
        std::memcpy(to->extradata, bytes.data(), bytes.size());
        to->extradata_size = int(bytes.size());
        return true;
    };
    if (!set_extradata(parameters, video.extradata)) {
        fail("out of memory");
        return _error;
    }
    if (audio) {
        AVStream* sound = avformat_new_stream(_context, nullptr);
        if (!sound) {
            fail("out of memory");
            return _error;
        }
        sound->time_base = {1, 1000};
        AVCodecParameters* heard = sound->codecpar;
        heard->codec_type = AVMEDIA_TYPE_AUDIO;
        heard->codec_id = AVCodecID(audio->codec_id);
        heard->sample_rate = audio->sample_rate;
        av_channel_layout_default(&heard->ch_layout, std::max(1, audio->channels));
        if (!set_extradata(heard, audio->extradata)) {
            fail("out of memory");
            return _error;
        }
        // The second stream created has index 1, which also selects its slot in `_last_ms`.
        _audio_track = 1;
    }
    AVDictionary* options = nullptr;
    // Clusters closed each second, so that a file cut short loses little.
    av_dict_set_int(&options, "cluster_time_limit", CLUSTER_MS, 0);
    av_dict_set_int(&options, "cluster_size_limit", 4 << 20, 0);
    const int written = avformat_write_header(_context, &options);
    av_dict_free(&options);
    if (written < 0) {
        fail(av_error_text(written));
        return _error;
    }
    // Moves the header out of the I/O buffer and into the file before any packet comes.
    avio_flush(_io);
    return {};
}

bool ClipWriter::write_video(const std::uint8_t* data, std::size_t size, std::int64_t time_ms,
                             bool key)
{
    return write(0, data, size, time_ms, key);
}

bool ClipWriter::write_audio(const std::uint8_t* data, std::size_t size, std::int64_t time_ms)
{
    // A clip opened without sound accepts and drops its audio packets, so callers need not check.
    if (_audio_track < 0)
        return true;
    return write(_audio_track, data, size, time_ms, true);
}

bool ClipWriter::write(int track, const std::uint8_t* data, std::size_t size, std::int64_t time_ms,
                       bool key)
{
    // Empty packets and those above 64 MiB are skipped without ending the clip: the result is true
    // while a file is open.
    if (!_context || size == 0 || size > (64u << 20))
        return _context != nullptr;
    // Each track's times rise, whatever the camera's clock did.
    time_ms = std::max(time_ms, _last_ms[track] + 1);
    // With 40 as the last time, a packet at 40 or at 15 is written at 41 and the next must be at
    // least 42. Starting from -1 makes 0 the earliest time.
    _last_ms[track] = time_ms;
    AVPacket* packet = av_packet_alloc();
    if (!packet || av_new_packet(packet, int(size)) < 0) {
        av_packet_free(&packet);
        fail("out of memory");
        return false;
    }
    std::memcpy(packet->data, data, size);
    packet->stream_index = track;
    packet->pts = packet->dts = time_ms;
    if (key)
        packet->flags |= AV_PKT_FLAG_KEY;
    // Interleaved by the muxer: sound and picture arrive in their own order.
    const int written = av_interleaved_write_frame(_context, packet);
    // The muxer has taken over the packet's data, even on failure; this frees the remaining shell.
    av_packet_free(&packet);
    if (written < 0) {
        fail(av_error_text(written));
        return false;
    }
    // What the muxer let out reaches the disk each cluster: a cut leaves
    // the file playable up to there.
    if (track == 0 && time_ms - _synced_at_ms >= CLUSTER_MS) {
        // Only the picture's times drive this: with the last sync at 0, a picture at 960 ms does
        // nothing and one at 1000 ms syncs.
        _synced_at_ms = time_ms;
        avio_flush(_io);
        if (_io->error < 0) {
            fail(av_error_text(_io->error));
            return false;
        }
        ::fdatasync(_fd);
    }
    return true;
}

std::string ClipWriter::close()
{
    // Nothing is open, either before open() or after a failure, so only the stored error is
    // returned; this also makes a second close() harmless.
    if (!_context)
        return _error;
    const int trailer = av_write_trailer(_context);
    if (trailer < 0 && _error.empty())
        _error = av_error_text(trailer);
    avio_flush(_io);
    if (_io->error < 0 && _error.empty())
        _error = av_error_text(_io->error);
    release();
    return _error;
}

// Keeps the first reason, since later errors tend to follow from it. No trailer is written on this
// path.
void ClipWriter::fail(const std::string& why)
{
    if (_error.empty())
        _error = why;
    release();
}

void ClipWriter::release()
{
    if (_context) {
        avformat_free_context(_context);
        _context = nullptr;
    }
    if (_io) {
        // avio_context_free() leaves the buffer alone, and libavformat may have replaced the one
        // open() allocated, so the context's current pointer is freed.
        av_freep(&_io->buffer);
        avio_context_free(&_io);
    }
    if (_fd >= 0) {
        ::fdatasync(_fd);
        ::close(_fd);
        _fd = -1;
    }
}
