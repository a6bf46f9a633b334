#include "stream/streamthread.h"

#include "stream/credentials.h"
#include "stream/ffmpeglogging.h"
#include "stream/framepool.h"
#include "stream/packettap.h"
#include "stream/streamsource.h"
#include "stream/threaddisposal.h"

#include <QMutexLocker>
#include <QScopeGuard>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Lowers the calling thread's scheduling priority (Linux keeps a nice value
// per thread; threads it creates, such as the decoder's, inherit it).
void lower_this_thread_priority()
{
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), StreamThread::CAPTURE_THREAD_NICE);
}

} // namespace

StreamThread::StreamThread(const QString& url, Size video_res)
    : _url(url), _video_resolution(video_res), _tap(std::make_shared<PacketTap>())
{
    qRegisterMetaType<Frame>();
    // Only acts on the first worker, before any stream exists.
    quiet_ffmpeg_logging();
}

StreamThread::~StreamThread()
{
    // Owners never destroy a running worker; this only guards against misuse.
    request_stop();
    wait();
}

void StreamThread::start_streaming(const std::optional<QString>& url, std::optional<Size> res)
{
    {
        QMutexLocker guard(&_lock);
        if (url && !url->isEmpty())
            _url = *url;
        if (res)
            _video_resolution = *res;
    }
    _paused = false;
    if (isRunning()) {
        emit status_signal(QStringLiteral("Resuming"));
        return;
    }
    _running = true;
    _given_up = false;
    ++_generation;
    start();
    emit status_signal(QStringLiteral("Starting"));
}

void StreamThread::request_stop()
{
    {
        std::lock_guard<std::mutex> guard(_wake_lock);
        _running = false;
        _paused = false;
    }
    _wake.notify_all();
}

void StreamThread::stop_streaming(int wait_ms)
{
    ++_generation;
    _given_up = false;
    request_stop();
    wait(std::max(0, wait_ms));
    emit status_signal(QStringLiteral("Stopped"));
}

void StreamThread::pause_streaming(bool pause)
{
    _paused = pause;
    emit status_signal(pause ? QStringLiteral("Paused") : QStringLiteral("Playing"));
}

void StreamThread::set_url(const QString& url)
{
    QMutexLocker guard(&_lock);
    _url = url;
}

void StreamThread::set_resolution(Size res)
{
    QMutexLocker guard(&_lock);
    _video_resolution = res;
}

void StreamThread::run()
{
    lower_this_thread_priority();
    std::string url;
    Size target;
    {
        QMutexLocker guard(&_lock);
        url = _url.toStdString();
        target = _video_resolution;
    }
    {
        std::lock_guard<std::mutex> guard(_slot_lock);
        _waiting_frame = Frame();
        _frame_waiting = false;
    }
    _frames_read = 0;
    _packets = 0;
    _skipped = 0;
    _picture_clock->clear();
    {
        std::lock_guard<std::mutex> guard(_facts_lock);
        _facts = StreamFacts();
    }
    // Keeps log lines free of this URL's credentials while the run lasts.
    const SecretScope secret(url);

    const int generation = _generation;
    bool first = true;
    // Only the start the user asked for reports its failure in error_signal.
    bool report = true;
    int pause_ms = RECONNECT_FIRST_WAIT_MS;
    // The camera's refusals of the same kind in a row.
    int refusals = 0;
    OpenFailure refused = OpenFailure::None;
    while (_running) {
        _last_failure = OpenFailure::None;
        const QString failure = open_source(url);
        if (!_running)
            break;
        if (!failure.isEmpty()) {
            if (report)
                emit error_signal(failure);
            report = false;
            const bool refusal = _last_failure == OpenFailure::Unauthorized ||
                                 _last_failure == OpenFailure::NotFound;
            refusals = !refusal ? 0 : _last_failure == refused ? refusals + 1 : 1;
            refused = _last_failure;
            if (refusals >= REFUSALS_BEFORE_GIVING_UP) {
                _given_up = true;
                emit gave_up(failure + QStringLiteral(" - Edit to fix"), generation);
                break;
            }
            emit retry_status(retry_text(failure, pause_ms));
            if (!wait_while_running(pause_ms))
                break;
            pause_ms = std::min(pause_ms * 2, RECONNECT_LONGEST_WAIT_MS);
            emit retry_status(QStringLiteral("Connecting..."));
            continue;
        }
        report = false;
        refusals = 0;
        if (stream_frames(target, first))
            break;
        // The stream is lost: say so once, then open it again at once, and
        // after growing waits, until pictures come back or the worker is
        // stopped.
        release_capture();
        emit picture_lost();
        emit status_signal(NO_PICTURE_STATUS);
        pause_ms = RECONNECT_FIRST_WAIT_MS;
    }
    release_capture();
    std::lock_guard<std::mutex> guard(_facts_lock);
    _facts = StreamFacts();
}

QString StreamThread::retry_text(const QString& reason, int wait_ms)
{
    return reason + QStringLiteral(" - retrying in %1 s").arg((wait_ms + 999) / 1000);
}

QString StreamThread::open_source(const std::string& url)
{
    StreamSource::Opening opened =
        StreamSource::open(url, _running, _timeout_ms.load(), _read_timeout_ms.load());
    _source = std::move(opened.stream);
    if (_source) {
        const FrameSize size = _source->announced_size();
        _tap->begin(_source->codec_id(), size.width, size.height, _source->codec_extradata(),
                    _source->sound_track());
        _source->set_tap(_tap.get());
        return {};
    }
    _last_failure = opened.failure;
    return QString::fromStdString(open_failure_text(opened.failure, opened.codec));
}

bool StreamThread::stream_frames(const Size& target, bool& first)
{
    const FrameSize size = _source->announced_size();
    const int width = size.width;
    const int height = size.height;
    // A short stream analysis may leave the size unknown: the first frame
    // then tells.
    std::optional<Size> shown;
    if (width > 0 && height > 0)
        shown = shrink_within({width, height}, target);
    bool resize = shown && *shown != Size{width, height};
    _resize = resize;

    bool announced = false;
    auto last_frame = Clock::now();
    _bytes_noted = 0;
    {
        std::lock_guard<std::mutex> guard(_facts_lock);
        _facts = StreamFacts();
        _rates.clear();
    }
    // Frames are read into memory used before, once the window let go of it.
    FramePool read_pool;
    FramePool resize_pool;
    // Reduces pictures larger than the target, converting them on the way.
    SwsContext* reducer = nullptr;
    const auto free_reducer = qScopeGuard([&reducer] { sws_freeContext(reducer); });
    while (_running) {
        if (_paused) {
            sleep_ms(10);
            last_frame = Clock::now(); // a paused stream is not a lost one
            continue;
        }
        if (Clock::now() - last_frame > std::chrono::milliseconds(NO_PICTURE_MS))
            return false;
        const bool decoding = _decoding;
        _source->set_decoding(decoding);
        const std::int64_t packets_before = _source->counters().packets;
        Frame frame(read_pool.take());
        if (!_source->read(frame)) {
            if (_source->ended())
                return false;
            if (!decoding) {
                // Nothing is decoded, but packets arriving show the stream
                // alive; the read itself waited for the next one.
                _packets = _source->counters().packets;
                if (_packets != packets_before)
                    last_frame = Clock::now();
                continue;
            }
            sleep_ms(10);
            continue;
        }
        read_pool.keep(frame.bgr());
        last_frame = Clock::now();
        if (frame.stream_us != Frame::NO_TIME)
            _picture_clock->arrived(double(frame.stream_us) / 1e6, last_frame);
        if (const auto link = _source->clock_link())
            _picture_clock->set_link(*link);
        _packets = _source->counters().packets;
        note_picture(frame);
        if (!shown) {
            shown = shrink_within({frame.cols, frame.rows}, target);
            resize = *shown != Size{frame.cols, frame.rows};
            _resize = resize;
        }
        if (resize) {
            try {
                cv::Mat resized = resize_pool.take();
                if (frame.to_bgr(resized, cv::Size(shown->width, shown->height), &reducer)) {
                    resize_pool.keep(resized);
                    const long long stream_us = frame.stream_us;
                    frame = Frame(resized);
                    frame.stream_us = stream_us;
                }
            } catch (...) {
                // The frame is handed over as read.
            }
        }
        hand_over(std::move(frame));
        ++_frames_read; // after the hand-over, so that counted frames are accounted for
        if (!announced) {
            // The run's first frame, or the first since the stream came back.
            announced = true;
            if (first)
                emit first_frame_received();
            first = false;
            emit status_signal(QStringLiteral("Streaming"));
        }
    }
    return true;
}

void StreamThread::note_picture(const Frame& frame)
{
    const std::int64_t bytes = std::max<std::int64_t>(0, _source->counters().bytes - _bytes_noted);
    _bytes_noted = _source->counters().bytes;
    // Only noted here, once a frame; the rates are worked out when asked.
    std::lock_guard<std::mutex> guard(_facts_lock);
    _rates.add(Clock::now(), bytes, frame.stream_us);
    if (!_facts.playing) {
        _facts.playing = true;
        _facts.codec = _source->codec_name();
        _facts.transport = _source->transport();
        if (_source->sound_track().present())
            _facts.sound = _source->sound_track().facts_text();
    }
    _facts.width = frame.cols;
    _facts.height = frame.rows;
}

StreamFacts StreamThread::facts() const
{
    const auto now = Clock::now();
    std::lock_guard<std::mutex> guard(_facts_lock);
    StreamFacts facts = _facts;
    if (facts.playing) {
        facts.frames_per_second = _rates.frames_per_second(now);
        facts.kilobits_per_second = _rates.bits_per_second(now) / 1000;
        facts.dropped = _skipped;
    }
    return facts;
}

void StreamThread::hand_over(Frame frame)
{
    bool notify = false;
    {
        std::lock_guard<std::mutex> guard(_slot_lock);
        if (_frame_waiting)
            ++_skipped;
        _waiting_frame = std::move(frame);
        _waiting_since = Clock::now();
        notify = !_frame_waiting;
        _frame_waiting = true;
    }
    // One delivery is queued per waiting frame; it takes whatever is newest
    // when the GUI thread gets to it. Queued events reach the GUI thread in
    // the order posted, so the first-frame signals still follow their frame.
    if (notify)
        QMetaObject::invokeMethod(this, &StreamThread::deliver_waiting_frame, Qt::QueuedConnection);
}

void StreamThread::deliver_waiting_frame()
{
    Frame frame;
    {
        std::lock_guard<std::mutex> guard(_slot_lock);
        if (!_frame_waiting)
            return;
        frame = std::move(_waiting_frame);
        _waiting_frame = Frame();
        _frame_waiting = false;
        _delivered_handed_over = _waiting_since;
    }
    emit frame_received(frame);
}

bool StreamThread::wait_while_running(int ms)
{
    std::unique_lock<std::mutex> guard(_wake_lock);
    return !_wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return !_running; });
}

void StreamThread::release_capture()
{
    if (_source)
        _tap->end();
    _source.reset();
}

void StreamThread::dispose(StreamThread* worker)
{
    dispose_thread(worker);
}

bool StreamThread::wait_for_disposed(int ms)
{
    return wait_for_disposed_threads(ms);
}
