/*
 * Writes a camera's compressed pictures, and its sound where the clip has a place for it, into a
 * row of Matroska files. Pictures enter the inbox on the thread that feeds the tap, sound on a
 * thread with a session of its own; run() alone takes items out and uses the writer. Each file
 * begins at a key picture, whose stream time is the zero of both tracks. The running flag governs
 * both threads' loops, and the first failure ends the recording and is reported once the file is
 * closed and the sound thread has ended.
 */
#include "stream/recorder.h"

#include "core/recordingplaces.h"
#include "record/clipwriter.h"
#include "rtsp/audiodepacketizer.h"
#include "sound/sounddecoder.h"
#include "stream/cameratiming.h"
#include "stream/credentials.h"
#include "stream/soundsource.h"
#include "stream/streamsource.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStorageInfo>

#include <pthread.h>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// A frame of the camera's sound, with what places it on the pictures' clock.
struct SoundPiece {
    std::vector<std::uint8_t> data;
    // Seconds on the sound's own clock, which has another origin than the pictures' clock.
    double media = 0;
    std::chrono::steady_clock::time_point arrival;
    // Empty where the source has no link to give; run() then sets none.
    std::optional<ClockLink> link;
};

// What Matroska holds of the sound: its codec and the header's parameters.
std::optional<ClipAudio> clip_audio_of(const AudioTrack& track)
{
    if (!track.present())
        return std::nullopt;
    SoundTrackFormat format{track.codec_name, track.clock_rate, track.channels, {}};
    const SoundCodec codec = sound_codec_of(format);
    switch (codec.codec_id) {
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_ADPCM_G722:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_OPUS:
        break;
    default:
        return std::nullopt; // G.726 and the codecs not read here have no place
    }
    ClipAudio audio;
    audio.codec_id = codec.codec_id;
    audio.sample_rate = codec.sample_rate;
    // A track that states no channel count is written as mono.
    audio.channels = std::max(1, track.channels);
    if (codec.codec_id == AV_CODEC_ID_AAC) {
        // AAC frames cannot be decoded without their configuration, so a track whose description
        // yields none is left out and the clip holds pictures only.
        audio.extradata = AudioDepacketizer(track).decoder_config();
        if (audio.extradata.empty())
            return std::nullopt;
    } else if (codec.codec_id == AV_CODEC_ID_OPUS) {
        // Matroska's Opus needs its identification header (RFC 7845).
        audio.channels = std::min(2, audio.channels);
        const std::uint8_t head[19] = {
            'O', 'p', 'u',  's',  'H', 'e', 'a', 'd', 1, std::uint8_t(audio.channels),
            0,   0,   0x80, 0xbb, 0,   0,   0,   0,   0};
        audio.extradata.assign(std::begin(head), std::end(head));
    }
    return audio;
}

} // namespace

// What waits for the recorder's thread: pictures from the tap (a listener of
// it), sound from the recorder's own session. Bounded: past the bound the
// pictures up to the next key picture are dropped.
class Recorder::Inbox : public PacketTap::Listener
{
public:
    // Below this many waiting bytes the producers do not signal, and the thread's wait simply runs
    // out.
    static constexpr std::size_t WAKE_BYTES = 1u << 20;
    struct Picture {
        std::shared_ptr<const TappedFormat> format;
        TappedPacket packet;
    };
    // A picture, or (with `sound` set) a piece of sound.
    struct Item {
        bool sound = false;
        Picture picture;
        SoundPiece piece;
    };

    // Called on the feeding thread under the tap's lock, so it only queues shared pointers and
    // does no file work.
    void take(const std::shared_ptr<const TappedFormat>& format,
              const TappedPacket& packet) override
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            // After an overflow, pictures that build on a dropped one are of no use, so they are
            // skipped until a key picture. That one is dropped too, and the skipping goes on, if
            // the inbox is still past the bound.
            if (_dropping && !packet.key)
                return;
            _dropping = false;
            // Tested before the packet is added, so the inbox can pass the bound by one item.
            if (_bytes > QUEUED_MAX_BYTES) {
                _dropping = true;
                return;
            }
            _bytes += packet.data->size();
            Item item;
            item.picture = Picture{format, packet};
            _items.push_back(std::move(item));
            if (_bytes < WAKE_BYTES)
                return;
        }
        _wake.notify_one();
    }
    void take_sound(SoundPiece piece)
    {
        {
            std::lock_guard<std::mutex> guard(_lock);
            // Sound has no key pieces to wait for: a full inbox loses just this piece, and the
            // next one that finds room is taken.
            if (_bytes > QUEUED_MAX_BYTES)
                return;
            _bytes += piece.data.size();
            Item item;
            item.sound = true;
            item.piece = std::move(piece);
            _items.push_back(std::move(item));
            if (_bytes < WAKE_BYTES)
                return;
        }
        _wake.notify_one();
    }
    // The next item; when there is none, the items that come over `wait`
    // are waited for, so that the thread wakes once for many packets rather
    // than for each (a stop, or a burst of WAKE_BYTES, ends the wait). False
    // when none came or the recording stopped.
    bool pop(Item& item, std::chrono::milliseconds wait, const std::atomic<bool>& running)
    {
        std::unique_lock<std::mutex> guard(_lock);
        if (_items.empty())
            _wake.wait_for(guard, wait, [&] { return _bytes >= WAKE_BYTES || !running; });
        if (_items.empty())
            return false;
        item = std::move(_items.front());
        _items.pop_front();
        // Held at the count itself, since an unsigned value would wrap below zero.
        _bytes -= std::min(_bytes,
                           item.sound ? item.piece.data.size() : item.picture.packet.data->size());
        return true;
    }
    void wake() { _wake.notify_all(); }

private:
    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<Item> _items;
    std::size_t _bytes = 0;
    bool _dropping = false;
};

// The tap holds its listeners by weak pointer, so this shared pointer is what keeps the inbox
// alive.
Recorder::Recorder(Settings settings, std::shared_ptr<PacketTap> pictures)
    : _settings(std::move(settings)), _inbox(std::make_shared<Inbox>()),
      _pictures(std::move(pictures))
{
}

Recorder::~Recorder()
{
    // Owners never destroy a running recorder; this only guards against misuse.
    request_stop();
    // No time limit here: the thread uses the recorder's members until it ends.
    wait();
    if (_pictures)
        _pictures->unlisten(_inbox.get());
}

void Recorder::start_recording()
{
    if (isRunning())
        return;
    // Set before the thread starts, since run() leaves its loop as soon as it finds the flag
    // false.
    _running = true;
    start();
    // Joining the tap queues the packets since the last key picture at once, so the first file can
    // begin before the moment of the call.
    if (_pictures)
        _pictures->listen(_inbox);
}

void Recorder::request_stop()
{
    // The flag goes first, so that the woken thread finds it false and ends its wait.
    _running = false;
    _inbox->wake();
}

void Recorder::stop_recording(int wait_ms)
{
    // The tap delivers under its own lock, which unlisten() also takes: once it returns, no
    // picture is still on its way into the inbox.
    if (_pictures)
        _pictures->unlisten(_inbox.get());
    request_stop();
    // The thread may still be closing its file when the time is up. A negative time becomes no
    // wait, where Qt would take -1 as waiting without end.
    wait(std::max(0, wait_ms));
}

void Recorder::take_from(std::shared_ptr<PacketTap> pictures)
{
    if (pictures == _pictures)
        return;
    if (_pictures)
        _pictures->unlisten(_inbox.get());
    _pictures = std::move(pictures);
    // While not recording, the tap is only remembered, and start_recording() joins it.
    if (_pictures && _running)
        _pictures->listen(_inbox);
}

QString Recorder::file() const
{
    // run() changes the name on the recorder's thread while others may ask for it.
    QMutexLocker guard(&_file_lock);
    return _file;
}

bool Recorder::disk_has_room(QString& why) const
{
    const QStorageInfo disk(_settings.folder);
    if (!disk.isValid())
        return true; // told by the writing instead
    if (!recording_places::too_full(disk.bytesAvailable(), disk.bytesTotal()))
        return true;
    why = QStringLiteral("the disk of %1 is nearly full (%2 MiB free)")
              .arg(_settings.folder)
              .arg(disk.bytesAvailable() >> 20);
    return false;
}

QString Recorder::next_file_name() const
{
    const QDir folder(_settings.folder);
    const QString name = recording_places::clip_file_name(QDateTime::currentDateTime());
    // A taken "name.mkv" leads to "name (2).mkv", then "name (3).mkv", until one is free.
    QString path = folder.filePath(name);
    // Two files begun in one second (a reconnection) keep both.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(
            QString(name).replace(QStringLiteral(".mkv"), QStringLiteral(" (%1).mkv").arg(n)));
    return path;
}

// Body of the sound thread: opens the sound session, feeds the inbox, and opens it again when it
// ends or fails, until the recording stops.
void Recorder::read_sound()
{
    pthread_setname_np(pthread_self(), "RecordSound");
    const std::string url = _settings.sound_url.toStdString();
    const SecretScope secret(url);
    int pause_ms = 1000;
    while (_running) {
        SoundSource::Opening opened = SoundSource::open(url, _running, 20000, 1000);
        if (!opened.source) {
            // Trying again would not help here, so the thread ends and the pictures are recorded
            // alone.
            if (opened.failure == OpenFailure::NoSound || opened.failure == OpenFailure::NoDecoder)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Slept in short steps, because run() joins this thread and a stop would otherwise
            // wait out the whole pause.
            for (int waited = 0; _running && waited < pause_ms; waited += 100)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Failures in a row pause for 1, 2, 4, 8, 16 and then 30 seconds; an open that
            // succeeds starts again from 1.
            pause_ms = std::min(pause_ms * 2, 30000);
            continue;
        }
        pause_ms = 1000;
        SoundSource& source = *opened.source;
        source.set_gathering(StreamSource::GATHER_MS);
        while (_running && !source.ended()) {
            SoundSource::Packet packet;
            // A read without a packet is not taken as the end; the loop's condition decides that.
            if (!source.read(packet))
                continue;
            _inbox->take_sound(
                {std::move(packet.data), packet.media, packet.arrival, source.clock_link()});
        }
    }
}

void Recorder::run()
{
    // Empty while all goes well. The first text set here ends the loop and is the one reported.
    QString failure;
    const QDir folder(_settings.folder);
    if (!folder.mkpath(QStringLiteral(".")))
        failure = QStringLiteral("the folder %1 cannot be made").arg(_settings.folder);
    std::thread sound;
    if (failure.isEmpty() && !_settings.sound_url.isEmpty())
        sound = std::thread([this] { read_sound(); });

    ClipWriter writer;
    TappedFormat current;     // the file's pictures
    bool awaiting_key = true; // a new file waits for a key picture
    long long first_us = 0;   // the file's first picture on the stream's clock
    // Milliseconds in the files already closed, so that the recorded time runs on across files.
    std::int64_t recorded_before = 0;
    auto room_checked = Clock::now();
    // The sound's place on the pictures' clock.
    TrackClock sound_clock;
    CameraTiming timing;
    std::shared_ptr<const TrackClock> pictures_clock;
    // Does nothing when no file is open, so it can be called on each path. An error in closing
    // never replaces an earlier failure.
    auto close_file = [&] {
        if (!writer.is_open())
            return;
        const std::string error = writer.close();
        recorded_before += writer.length_ms();
        if (!error.empty() && failure.isEmpty())
            failure = QStringLiteral("%1 could not be finished: %2")
                          .arg(file(), QString::fromStdString(error));
    };
    while (_running && failure.isEmpty()) {
        // Stands before the wait for items, so the disk is also checked while the camera sends
        // nothing.
        if (Clock::now() - room_checked > std::chrono::seconds(ROOM_CHECK_SECONDS)) {
            room_checked = Clock::now();
            QString why;
            if (!disk_has_room(why))
                failure = why;
            continue;
        }
        Inbox::Item item;
        // The limit brings the loop back to its flag and the disk check even when no item comes.
        if (!_inbox->pop(item, std::chrono::milliseconds(200), _running))
            continue;
        if (item.sound) {
            const SoundPiece* piece = &item.piece;
            // The clock is fed even while no file is open, so it already has its history when one
            // begins.
            sound_clock.arrived(piece->media, piece->arrival);
            if (piece->link)
                sound_clock.set_link(*piece->link);
            if (!writer.is_open() || !pictures_clock)
                continue;
            // Where it lies on the pictures' clock, from the file's start.
            const Clock::time_point taken = timing.sound_captured(sound_clock, piece->media);
            const double media = pictures_clock->media_at(taken);
            // With the file's first picture at 10,000,000 us, sound at 12.5 s on the pictures'
            // clock lies at (12,500,000 - 10,000,000) / 1000 = 2500 ms.
            const auto time_ms = std::int64_t((media * 1e6 - double(first_us)) / 1000);
            // Sound taken before the file's first picture gets a negative time and is left out;
            // that is no failure.
            if (time_ms >= 0 &&
                !writer.write_audio(piece->data.data(), piece->data.size(), time_ms))
                failure = QStringLiteral("%1 could not be written: %2")
                              .arg(file(), QString::fromStdString(writer.error()));
            continue;
        }
        const Inbox::Picture& picture = item.picture;
        const TappedFormat& format = *picture.format;
        const TappedPacket& packet = picture.packet;
        // Another stream, another size, a stream opened anew: a new file.
        if (writer.is_open() &&
            (format.run != current.run || format.codec_id != current.codec_id ||
             format.width != current.width || format.height != current.height)) {
            close_file();
            // If this packet is itself a key picture, the new file begins with it below; otherwise
            // pictures are skipped until one comes.
            awaiting_key = true;
        }
        if (!packet.key && (awaiting_key || !writer.is_open()))
            continue;
        // A picture size not read yet: the next key picture tells.
        if (!writer.is_open() && (format.width <= 0 || format.height <= 0))
            continue;
        // Length alone does not end a file, as the next one could not start between key pictures:
        // with a limit of 60 s and a key picture every 7 s, the cut comes at about 63 s.
        const bool long_enough =
            writer.is_open() &&
            std::chrono::milliseconds(writer.length_ms()) >= _settings.clip_length;
        if (packet.key && (!writer.is_open() || long_enough)) {
            close_file();
            // A file that could not be finished ends the recording before another is begun.
            if (!failure.isEmpty())
                break;
            QString why;
            if (!disk_has_room(why)) {
                failure = why;
                break;
            }
            // The disk was checked just now, so the regular check counts from here.
            room_checked = Clock::now();
            const QString path = next_file_name();
            ClipVideo video{format.codec_id, format.width, format.height, format.extradata};
            const std::string error = writer.open(QFile::encodeName(path).toStdString(), video,
                                                  clip_audio_of(format.sound));
            if (!error.empty()) {
                failure = QStringLiteral("%1 could not be written: %2")
                              .arg(path, QString::fromStdString(error));
                break;
            }
            // Taken only once the file is open: later packets are compared with this to see
            // whether they still belong in it.
            current = format;
            awaiting_key = false;
            first_us = packet.stream_us;
            // Sound is placed against the clock of the stream this file came from, so the two
            // change together with the file.
            pictures_clock = format.clock;
            timing.set_picture_clock(pictures_clock);
            {
                QMutexLocker guard(&_file_lock);
                _file = path;
            }
            ++_files;
            // Emitted with the lock released, so a directly connected slot may call file() without
            // blocking on it.
            emit file_started(path);
        }
        // A packet at 5,040,000 us in a file begun at 5,000,000 us is written at 40 ms.
        const std::int64_t time_ms = (packet.stream_us - first_us) / 1000;
        if (!writer.write_video(packet.data->data(), packet.data->size(), time_ms, packet.key)) {
            failure = QStringLiteral("%1 could not be written: %2")
                          .arg(file(), QString::fromStdString(writer.error()));
            break;
        }
        _recorded_ms = recorded_before + writer.length_ms();
    }
    // Reached after a stop and after a failure alike, so what was written so far is still finished
    // as a file.
    close_file();
    // Cleared before the join: after a failure nobody else may have done so, and the sound thread
    // would loop on while this one waited for it.
    _running = false;
    if (sound.joinable())
        sound.join();
    if (!failure.isEmpty())
        emit failed(failure);
}
