#pragma once

#include "stream/packettap.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

class ClipWriter;

// Records a camera: its packets as they came, from a worker's PacketTap, to
// Matroska files in its folder, named by their start, with no decoding. A
// recording begins with the last key picture the tap kept (the moments
// before it), and a new file begins at a key picture after CLIP_LENGTH, when
// the stream's codec or size changes, or when the stream was opened anew (a
// reconnection); no file is ever left broken. Its sound, where the camera
// sends sound that Matroska holds, comes from a session of its own and goes
// into the same file, in step. Before each file, and every
// ROOM_CHECK_SECONDS, the disk's room is checked: a disk nearly full (see
// recording_places::too_full), or a file that cannot be written, ends the
// recording with `failed`, its file closed whole.
class Recorder : public QThread
{
    Q_OBJECT

public:
    struct Settings {
        QString folder;                            // the camera's own
        std::chrono::seconds clip_length{30 * 60}; // before a new file
        QString sound_url;                         // empty: no sound
    };
    static constexpr int ROOM_CHECK_SECONDS = 5;
    // The most that waits for the disk; more is dropped up to the next key
    // picture (a gap in the file).
    static constexpr std::size_t QUEUED_MAX_BYTES = 64u << 20;
    static constexpr int STOP_WAIT_MS = 3000;

    Recorder(Settings settings, std::shared_ptr<PacketTap> pictures);
    ~Recorder() override;

    // GUI thread.
    void start_recording();
    void request_stop();
    void stop_recording(int wait_ms = STOP_WAIT_MS);
    // Takes the pictures from another worker's tap from now on (the camera
    // plays another stream): a new file at its first key picture.
    void take_from(std::shared_ptr<PacketTap> pictures);

    // Any thread. The file being written; empty before the first.
    QString file() const;
    // How much has been recorded, all files together.
    std::chrono::milliseconds recorded() const { return std::chrono::milliseconds(_recorded_ms); }
    // Files begun so far.
    int files() const { return _files; }

signals:
    void file_started(const QString& path);
    // The recording stopped by itself: why, and where its file is.
    void failed(const QString& text);

protected:
    void run() override;

private:
    class Inbox;
    // Reads the camera's sound into the inbox until stopped.
    void read_sound();
    bool disk_has_room(QString& why) const;
    QString next_file_name() const;

    const Settings _settings;
    std::shared_ptr<Inbox> _inbox;
    std::shared_ptr<PacketTap> _pictures; // GUI thread
    std::atomic<bool> _running{false};
    std::atomic<std::int64_t> _recorded_ms{0};
    std::atomic<int> _files{0};
    mutable QMutex _file_lock;
    QString _file;
};
