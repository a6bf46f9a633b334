#include "gui/cameraentry.h"

#include "core/console.h"
#include "core/streamchoice.h"
#include "view/zoomlabel.h"

namespace
{

// Presents a frame; a frame the views cannot take is reported, not thrown on.
// Unfitted, a frame keeps what the view shows, also when it comes at another
// size than the last (a switch of streams).
void present_in(ZoomLabel* view, const Frame& frame, bool fit)
{
    try {
        if (const PlanarPicture* planar = frame.planar()) {
            if (fit)
                view->present_frame(*planar, true);
            else
                view->present_resized_frame(*planar);
        } else if (fit) {
            view->present_frame(frame.bgr(), true);
        } else {
            view->present_resized_frame(frame.bgr());
        }
    } catch (const std::exception& e) {
        print_console_line(std::string("Frame error: ") + e.what());
    }
}

} // namespace

CameraEntry::CameraEntry(const CameraConfig& record)
    : settings(record), playing_path(record_text(record, "stream_path", ""))
{
    settings["url"] = build_url(settings);
    thread.reset(new StreamThread(url(), target_size()));
    timing->set_picture_clock(thread->picture_clock());
}

QString CameraEntry::display_name() const
{
    const std::string name = record_text(settings, "name", "");
    if (!name.empty())
        return QString::fromStdString(name);
    return address();
}

QString CameraEntry::caption_text() const
{
    return caption.isEmpty() ? display_name() : caption;
}

void CameraEntry::set_caption(const QString& text)
{
    caption = text;
    for (ZoomLabel* view : {label.data(), solo_label.data()})
        if (view)
            view->set_caption(caption_text());
}

QString CameraEntry::address() const
{
    return QString::fromStdString(record_text(settings, "ip", "Camera"));
}

QString CameraEntry::url() const
{
    return url_of(playing_path);
}

QString CameraEntry::url_of(const std::string& path) const
{
    CameraConfig record = settings;
    record["stream_path"] = path;
    return QString::fromStdString(build_stream_url(record));
}

StreamThread::Size CameraEntry::target_size() const
{
    const Resolution res = record_resolution(settings);
    return {res.width, res.height};
}

void CameraEntry::apply_settings(const CameraConfig& edited)
{
    for (const auto& [key, value] : edited.items())
        settings[key] = value;
    // A name cleared in the dialog is no name: the address stands again.
    if (record_text(settings, "name", "").empty())
        settings.erase("name");
    settings["url"] = build_url(settings);
    // Streams are chosen anew for the edited record, from its main one on.
    abandon_switch();
    playing_path = record_text(settings, "stream_path", "");
    failed_paths.clear();
    sounds.clear();
    smaller_wanted_since.reset();
    switched_up = false;
    StreamThread& worker = *thread;
    worker.set_url(url());
    worker.set_resolution(target_size());
    if (worker.isRunning() || worker.given_up()) {
        worker.stop_streaming();
        worker.start_streaming(url(), target_size());
    }
    for (ZoomLabel* view : {label.data(), solo_label.data()})
        if (view)
            view->set_caption(caption_text());
}

bool CameraEntry::learn_stream_size(const StreamThread& worker)
{
    const StreamFacts facts = worker.facts();
    const auto streams = settings.find("streams");
    if (!facts.playing || facts.width <= 0 || facts.height <= 0 || streams == settings.end() ||
        !streams->is_array())
        return false;
    const std::string playing = path_of(&worker);
    for (auto& stream : *streams) {
        if (!stream.is_object() || !same_stream_path(record_text(stream, "path", ""), playing))
            continue;
        const auto known = [&](const char* key, int value) {
            const auto it = stream.find(key);
            return it != stream.end() && it->is_number_integer() && it->get<long long>() == value;
        };
        if (known("width", facts.width) && known("height", facts.height))
            return false;
        stream["width"] = facts.width;
        stream["height"] = facts.height;
        return true;
    }
    return false;
}

std::string CameraEntry::path_of(const StreamThread* worker) const
{
    return worker && worker == next_thread.get() ? next_path : playing_path;
}

bool CameraEntry::learn_sound(const StreamThread& worker)
{
    const StreamFacts facts = worker.facts();
    if (!facts.playing)
        return false;
    const std::string path = path_of(&worker);
    const auto known = sounds.find(path);
    if (known != sounds.end() && known->second == facts.sound)
        return false;
    sounds[path] = facts.sound;
    return true;
}

CameraEntry::Sound CameraEntry::sound() const
{
    for (const auto& [path, sound] : sounds)
        if (!sound.empty())
            return Sound::Sent;
    const std::string main = record_text(settings, "stream_path", "");
    const bool known_here = sounds.count(playing_path) > 0;
    const bool main_known = sounds.count(main) > 0 || same_stream_path(main, playing_path);
    return known_here && main_known ? Sound::None : Sound::Unknown;
}

std::string CameraEntry::sound_path() const
{
    const auto here = sounds.find(playing_path);
    if (here == sounds.end() || !here->second.empty())
        return playing_path;
    const std::string main = record_text(settings, "stream_path", "");
    const auto there = sounds.find(main);
    if (there == sounds.end() || !there->second.empty())
        return main;
    return {};
}

StreamThread* CameraEntry::prepare_switch(const std::string& path)
{
    abandon_switch();
    next_thread.reset(new StreamThread(url_of(path), target_size()));
    next_path = path;
    return next_thread.get();
}

void CameraEntry::finish_switch()
{
    if (!next_thread)
        return;
    std::unique_ptr<StreamThread, StreamThreadDisposer> old = std::move(thread);
    thread = std::move(next_thread);
    playing_path = std::exchange(next_path, std::string());
    thread->set_decoding(seen);
    timing->set_picture_clock(thread->picture_clock());
    // Ends its run without waiting: the run closes the stream on its way out.
    if (old->isRunning())
        old->request_stop();
}

void CameraEntry::abandon_switch()
{
    if (next_thread && next_thread->isRunning())
        next_thread->request_stop();
    next_thread.reset();
    next_path.clear();
}

void CameraEntry::stop()
{
    abandon_switch();
    if (thread->isRunning())
        thread->stop_streaming();
}

void CameraEntry::start_or_resume()
{
    if (!thread->isRunning())
        thread->start_streaming(url(), target_size());
    else
        thread->pause_streaming(false);
}

void CameraEntry::attach_view(ZoomLabel* view) const
{
    view->set_caption(caption_text());
    view->set_state(state_text, stale);
    if (!current_frame.empty())
        present_in(view, current_frame, true);
}

void CameraEntry::refresh_view() const
{
    if (label && !current_frame.empty())
        present_in(label, current_frame, false);
}

void CameraEntry::present(const Frame& frame)
{
    current_frame = frame;
    if (stale) {
        stale = false;
        show_state();
    }
    // While the camera is shown alone, only that view is seen; the one it
    // covers gets the latest picture when it is seen again.
    ZoomLabel* view = solo_label ? solo_label.data() : label.data();
    if (!view)
        return;
    // Fitted when it is the camera's first picture, or the view's first and
    // the user has not zoomed it.
    present_in(view, frame, !_fit_init || !view->has_picture());
    _fit_init = true;
    ++pictures_shown;
}

bool CameraEntry::follow_status(const QString& status)
{
    if (status == QLatin1String("Starting")) {
        state_text = QStringLiteral("Connecting...");
    } else if (status == QLatin1String("Stopped")) {
        state_text = status;
        stale = false;
    } else if (status == QLatin1String("Paused")) {
        state_text = status;
    } else if (status == QLatin1String("Streaming") && thread->isRunning()) {
        // A "Streaming" that arrives after a stop does not count.
        state_text.clear();
        stale = false;
    } else {
        return false;
    }
    show_state();
    return true;
}

void CameraEntry::show_error(const QString& text)
{
    state_text = text;
    stale = false;
    show_state();
}

void CameraEntry::show_retry_state(const QString& text)
{
    // A text that the run sent before a stop arrives after it.
    if (!thread->isRunning())
        return;
    state_text = text;
    show_state();
}

void CameraEntry::show_gave_up(const QString& text)
{
    state_text = text;
    show_state();
}

void CameraEntry::show_picture_lost()
{
    stale = true;
    state_text = QStringLiteral("No picture - reconnecting");
    show_state();
}

void CameraEntry::set_seen(bool now_seen)
{
    if (now_seen == seen)
        return;
    seen = now_seen;
    thread->set_decoding(seen);
    if (seen && thread->isRunning() && !current_frame.empty()) {
        stale = true;
        show_state();
    }
}

void CameraEntry::show_state() const
{
    for (ZoomLabel* view : {label.data(), solo_label.data()})
        if (view)
            view->set_state(state_text, stale);
}

void CameraEntry::show_stream_facts(bool overlay) const
{
    const StreamFacts measured = thread->facts();
    QString facts = QString::fromStdString(describe_stream(measured));
    if (!measured.sound.empty())
        facts += QStringLiteral("\nSound: ") + QString::fromStdString(measured.sound);
    const QString where = QString::fromStdString(record_text(settings, "ip", ""));
    // A named camera's caption does not say where it is; its facts do.
    const QString shown = settings.contains("name") ? where + QLatin1Char('\n') + facts : facts;
    for (ZoomLabel* view : {label.data(), solo_label.data()}) {
        if (!view)
            continue;
        view->setToolTip(where + QLatin1Char('\n') + facts);
        // Over the picture only while there is one: the state says the rest.
        view->set_info(overlay && measured.playing ? shown : QString());
    }
}
