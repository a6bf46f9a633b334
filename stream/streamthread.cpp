#include "streamthread.h"

#include "capturelogging.h"
#include "captureoptions.h"
#include "credentials.h"
#include "openattempt.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <QMutexLocker>
#include <QPointer>

#include <chrono>
#include <list>
#include <thread>

namespace
{

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::atomic<int> live_openers{0};

// The opener's body: creates the capture from the URL alone and hands it over.
void initialize_camera(const std::shared_ptr<OpenAttempt>& attempt)
{
    std::unique_ptr<cv::VideoCapture> capture;
    std::string error;
    try {
        capture = std::make_unique<cv::VideoCapture>(attempt->url());
    } catch (const std::exception& e) {
        capture.reset();
        error = e.what();
        if (error.empty())
            error = "unknown error";
    } catch (...) {
        error = "unknown error";
    }
    attempt->finish(std::move(capture), std::move(error));
    --live_openers;
}

// Workers handed to dispose() whose thread had not finished yet.
QMutex disposed_lock;
std::list<QPointer<StreamThread>> disposed_workers;

} // namespace

StreamThread::StreamThread(const QString& url, Size video_res)
    : _url(url), _video_resolution(video_res)
{
    qRegisterMetaType<Frame>();
    // Both only act on the first worker, before any capture exists.
    quiet_capture_logging();
    apply_capture_options();
}

StreamThread::~StreamThread()
{
    // Owners never destroy a running worker; this only guards against misuse.
    _running = false;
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
    start();
    emit status_signal(QStringLiteral("Starting"));
}

void StreamThread::stop_streaming()
{
    _running = false;
    _paused = false;
    wait(STOP_WAIT_MS);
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
    std::string url;
    Size target;
    {
        QMutexLocker guard(&_lock);
        url = _url.toStdString();
        target = _video_resolution;
    }

    auto attempt = std::make_shared<OpenAttempt>(url);
    ++live_openers;
    std::thread(initialize_camera, attempt).detach();

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(_timeout_ms.load());
    const auto outcome = attempt->wait(deadline, [this] { return _running.load(); });
    if (outcome == OpenAttempt::Outcome::Cancelled) {
        attempt->abandon();
        return;
    }
    if (outcome == OpenAttempt::Outcome::TimedOut) {
        attempt->abandon();
        emit error_signal(QStringLiteral("Timeout opening camera"));
        _running = false;
        return;
    }

    _cap = attempt->take_capture();
    if (const std::string error = attempt->error(); !error.empty())
        emit error_signal(QStringLiteral("OpenCV capture error: ") +
                          QString::fromStdString(strip_credentials(error, url)));
    bool opened = false;
    try {
        opened = _cap && _cap->isOpened();
    } catch (...) {
    }
    if (!opened) {
        emit error_signal(QStringLiteral("Failed to open camera"));
        release_capture();
        _running = false;
        return;
    }

    stream_frames(target);
    release_capture();
}

void StreamThread::stream_frames(const Size& target)
{
    int width = 0;
    int height = 0;
    try {
        _cap->set(cv::CAP_PROP_BUFFERSIZE, 1);
    } catch (...) {
    }
    try {
        width = int(_cap->get(cv::CAP_PROP_FRAME_WIDTH));
        height = int(_cap->get(cv::CAP_PROP_FRAME_HEIGHT));
    } catch (...) {
    }
    const bool resize =
        width != 0 && height != 0 && (width != target.width || height != target.height);
    _resize = resize;

    bool first = true;
    while (_running) {
        if (!_cap->isOpened()) {
            sleep_ms(50);
            continue;
        }
        if (_paused) {
            sleep_ms(10);
            continue;
        }
        Frame frame;
        bool ok = false;
        try {
            ok = _cap->read(frame);
        } catch (...) {
            // An error inside the library counts as a failed read.
        }
        if (!ok || frame.empty()) {
            sleep_ms(10);
            continue;
        }
        if (resize) {
            try {
                Frame resized;
                cv::resize(frame, resized, cv::Size(target.width, target.height), 0, 0,
                           cv::INTER_LINEAR);
                frame = resized;
            } catch (...) {
                // The frame is emitted as read.
            }
        }
        emit frame_received(frame);
        if (first) {
            first = false;
            emit first_frame_received();
            emit status_signal(QStringLiteral("Streaming"));
        }
    }
}

void StreamThread::release_capture()
{
    if (!_cap)
        return;
    try {
        _cap->release();
    } catch (...) {
    }
    _cap.reset();
}

void StreamThread::dispose(StreamThread* worker)
{
    if (!worker)
        return;
    if (!worker->isRunning()) {
        delete worker;
        return;
    }
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // The thread may have finished before the connection was made.
    if (!worker->isRunning())
        worker->deleteLater();
    QMutexLocker guard(&disposed_lock);
    disposed_workers.emplace_back(worker);
}

int StreamThread::openers_running()
{
    return live_openers;
}

bool StreamThread::wait_for_disposed(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QMutexLocker guard(&disposed_lock);
    bool all_finished = true;
    for (auto& worker : disposed_workers) {
        if (!worker)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!worker->wait(QDeadlineTimer(std::max<qint64>(0, left.count()))))
            all_finished = false;
    }
    return all_finished;
}
