#include "gui/camerasound.h"

#include "gui/camerastreams.h"
#include "rtsp/openfailure.h"
#include "sound/soundoutput.h"
#include "stream/soundthread.h"
#include "stream/threaddisposal.h"

#include <algorithm>

void CameraSound::ThreadDisposer::operator()(SoundThread* thread) const
{
    if (thread)
        thread->request_stop();
    dispose_thread(thread);
}

CameraSound::CameraSound(const std::vector<std::shared_ptr<CameraEntry>>& cameras, QObject* parent)
    : QObject(parent), _cameras(cameras)
{
    _mailbox->owner = this;
}

CameraSound::~CameraSound()
{
    {
        std::lock_guard<std::mutex> guard(_mailbox->lock);
        _mailbox->owner = nullptr;
    }
    stop_sound();
}

std::shared_ptr<CameraEntry> CameraSound::heard() const
{
    const auto cam = _heard.lock();
    // A camera removed since is heard no more.
    if (cam && std::find(_cameras.begin(), _cameras.end(), cam) == _cameras.end())
        return nullptr;
    return cam;
}

bool CameraSound::is_heard(const CameraEntry& cam) const
{
    const auto heard_now = heard();
    return heard_now && heard_now.get() == &cam;
}

void CameraSound::set_heard(const std::shared_ptr<CameraEntry>& cam, bool on)
{
    if (on == is_heard(*cam))
        return;
    if (on) {
        _heard = cam;
    } else {
        _heard.reset();
        emit told(QStringLiteral("Sound off"), 2000);
    }
    update();
    emit changed();
}

void CameraSound::toggle(const std::shared_ptr<CameraEntry>& cam)
{
    set_heard(cam, !is_heard(*cam));
}

void CameraSound::follow(CameraStreams& streams)
{
    connect(&streams, &CameraStreams::decoding_updated, this, &CameraSound::update);
    connect(&streams, &CameraStreams::switched, this, &CameraSound::update);
    connect(&streams, &CameraStreams::status, this, &CameraSound::update);
    connect(&streams, &CameraStreams::first_picture, this,
            [this](const std::shared_ptr<CameraEntry>& cam, StreamThread* worker) {
                // The stream's description told whether it carries sound.
                if (!cam->learn_sound(*worker))
                    return;
                update();
                emit changed();
            });
}

void CameraSound::forget(const CameraEntry& cam)
{
    if (!is_heard(cam) && _playing_for.lock().get() != &cam)
        return;
    _heard.reset();
    stop_sound();
    emit changed();
}

std::chrono::nanoseconds CameraSound::output_latency() const
{
    return _output ? _output->latency() : std::chrono::nanoseconds::zero();
}

void CameraSound::set_volume(int volume)
{
    _volume = std::clamp(volume, 0, VOLUME_MAX);
    if (_output)
        _output->set_volume(float(_volume) / VOLUME_MAX);
}

void CameraSound::update()
{
    const auto cam = heard();
    QString url;
    if (cam && cam->thread->isRunning() && cam->seen && cam->sound() != CameraEntry::Sound::None) {
        const std::string path = cam->sound_path();
        if (!path.empty())
            url = cam->url_of(path);
    }
    const auto playing_for = _playing_for.lock();
    if (_thread && (url.isEmpty() || _thread->url() != url || playing_for != cam))
        stop_sound();
    if (!url.isEmpty() && !_thread)
        start_sound(cam, url);
    // Nobody heard: the stream of the sound server goes too.
    if (!heard() && !_thread)
        _output.reset();
}

void CameraSound::start_sound(const std::shared_ptr<CameraEntry>& cam, const QString& url)
{
    if (!_output || _output->failed()) {
        std::weak_ptr<ProblemMailbox> mailbox = _mailbox;
        _output = std::make_shared<SoundOutput>(
            SoundOutput::Identity{"Velmora", "velmora", cam->display_name().toStdString()},
            [mailbox](const std::string& why) {
                const auto box = mailbox.lock();
                if (!box)
                    return;
                std::lock_guard<std::mutex> guard(box->lock);
                if (CameraSound* owner = box->owner)
                    QMetaObject::invokeMethod(
                        owner,
                        [owner, text = QString::fromStdString(why)] { owner->output_failed(text); },
                        Qt::QueuedConnection);
            });
        _output->set_volume(float(_volume) / VOLUME_MAX);
        // A failure to begin is told through the mailbox too.
        if (!_output->start())
            return;
    }
    _output->set_stream_name(cam->display_name().toStdString());
    _output->pacer().clear();
    _playing_for = cam;
    _thread.reset(new SoundThread(url, _output, cam->timing));
    const std::weak_ptr<CameraEntry> weak = cam;
    SoundThread* thread = _thread.get();
    // Only the thread of the moment speaks.
    auto current = [this, thread] { return _thread.get() == thread; };
    connect(thread, &SoundThread::playing, this, [this, weak, current](const QString& facts) {
        if (const auto entry = weak.lock(); entry && current())
            emit told(QStringLiteral("Sound: %1 (%2)").arg(entry->display_name(), facts), 3000);
    });
    connect(thread, &SoundThread::failed, this, [this, weak, current](const QString& text) {
        if (const auto entry = weak.lock(); entry && current())
            sound_failed(entry, text);
    });
    connect(thread, &SoundThread::retrying, this, [this, weak, current](const QString& text) {
        if (const auto entry = weak.lock(); entry && current())
            emit told(entry->display_name() + QStringLiteral(": ") + text, 3000);
    });
    thread->start_sound();
}

void CameraSound::stop_sound()
{
    if (const auto cam = _playing_for.lock())
        cam->timing->set_delay(std::nullopt);
    _playing_for.reset();
    _thread.reset(); // asked to stop; deleted once its run has ended
    if (_output)
        _output->pacer().clear();
}

void CameraSound::sound_failed(const std::shared_ptr<CameraEntry>& cam, const QString& text)
{
    // Asking again would not change the camera's answer: its sound is off,
    // and a stream that sends none is known for it.
    if (text == QString::fromStdString(open_failure_text(OpenFailure::NoSound)))
        cam->sounds[cam->sound_path()] = {};
    stop_sound();
    if (is_heard(*cam))
        _heard.reset();
    update();
    emit notice(cam, text);
    emit told(cam->display_name() + QStringLiteral(": ") + text, 5000);
    emit changed();
}

void CameraSound::output_failed(const QString& why)
{
    // No sound server, or it went away: said once; the pictures play on.
    stop_sound();
    _output.reset();
    _heard.reset();
    emit told(QStringLiteral("Sound: the desktop's sound server cannot be reached (%1)").arg(why),
              8000);
    emit changed();
}
