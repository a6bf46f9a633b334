#include "gui/camerastreams.h"

#include "core/console.h"
#include "core/streamchoice.h"
#include "gui/pictureholder.h"
#include "view/zoomlabel.h"

#include <QTimer>

CameraStreams::CameraStreams(const std::vector<std::shared_ptr<CameraEntry>>& cameras,
                             QObject* parent)
    : QObject(parent), _cameras(cameras)
{
    _holder = new PictureHolder(this);
    _stream_hold = new QTimer(this);
    _stream_hold->setSingleShot(true);
    connect(_stream_hold, &QTimer::timeout, this, &CameraStreams::update_decoding_soon);
}

void CameraStreams::window_shown()
{
    _shown_once = true;
    update_decoding_soon();
}

void CameraStreams::update_decoding_soon()
{
    if (_decoding_update_due)
        return;
    _decoding_update_due = true;
    QTimer::singleShot(0, this, [this] {
        _decoding_update_due = false;
        update_decoding();
    });
}

void CameraStreams::update_decoding()
{
    if (!_shown_once)
        return;
    // A panel behind a tab stays "visible", moved out of the window's
    // sight: only its empty visible region tells.
    auto shown = [](const ZoomLabel* view) {
        return view && view->isVisible() && !view->window()->isMinimized() &&
               !view->visibleRegion().isEmpty();
    };
    // A camera shown alone fills the screen and covers the window.
    bool alone = false;
    for (const auto& cam : _cameras)
        alone = alone || shown(cam->solo_label);
    for (const auto& cam : _cameras)
        cam->set_seen(shown(cam->solo_label) || (!alone && shown(cam->label)));
    choose_streams();
    emit decoding_updated();
}
void CameraStreams::choose_streams()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    std::optional<Clock::duration> hold_left;
    for (const auto& cam : _cameras) {
        // A closed solo view goes a little later than it hides.
        ZoomLabel* view = cam->solo_label && cam->solo_label->isVisible() ? cam->solo_label.data()
                                                                          : cam->label.data();
        // A camera behind a tab or a minimised window keeps what it plays;
        // one on another grid page has no view and waits in the smallest
        // stream, which a grid cell is most likely to want.
        if ((view && !cam->seen) || cam->thread->paused()) {
            cam->smaller_wanted_since.reset();
            continue;
        }
        const QSize shown = view ? view->shown_picture_size() : QSize(0, 0);
        std::string wanted = stream_for_view(cam->settings, shown.width(), shown.height());
        if (cam->failed_paths.count(wanted))
            wanted = cam->playing_path;
        if (same_stream_path(wanted, cam->playing_path)) {
            cam->abandon_switch();
            cam->smaller_wanted_since.reset();
            continue;
        }
        if (cam->next_thread && same_stream_path(wanted, cam->next_path))
            continue;
        const bool up =
            stream_rank(cam->settings, wanted) > stream_rank(cam->settings, cam->playing_path);
        // Down again only after a while, once a view grew: back from a
        // camera shown alone, the grid is often left again at once.
        if (!up && cam->switched_up && cam->thread->isRunning()) {
            if (!cam->smaller_wanted_since)
                cam->smaller_wanted_since = now;
            const Clock::duration left = STREAM_HOLD - (now - *cam->smaller_wanted_since);
            if (left > Clock::duration::zero()) {
                hold_left = hold_left ? std::min(*hold_left, left) : left;
                continue;
            }
        }
        cam->smaller_wanted_since.reset();
        switch_stream(cam, wanted, up);
    }
    if (hold_left)
        _stream_hold->start(int(std::chrono::ceil<std::chrono::milliseconds>(*hold_left).count()));
}

void CameraStreams::choose_streams_before_start()
{
    // A start tries again the streams that failed before.
    for (const auto& cam : _cameras)
        if (!cam->thread->isRunning())
            cam->failed_paths.clear();
    // Before the window shows, its views have no size to go by.
    if (_shown_once)
        choose_streams();
}

void CameraStreams::switch_stream(const std::shared_ptr<CameraEntry>& cam, const std::string& path,
                                  bool up)
{
    cam->switched_up = up;
    if (!cam->thread->isRunning()) {
        // Nothing plays: the next start opens that stream.
        cam->abandon_switch();
        cam->playing_path = path;
        cam->thread->set_url(cam->url());
        return;
    }
    StreamThread* worker = cam->prepare_switch(path);
    connect_worker(cam, worker);
    worker->start_streaming();
    // With no picture on the screen there is none to keep: the new stream
    // takes over at once and the old one stops now.
    if (cam->current_frame.empty())
        cam->finish_switch();
}

void CameraStreams::connect_worker(const std::shared_ptr<CameraEntry>& cam, StreamThread* worker)
{
    // The handlers hold the entry weakly: a frame that a removed camera's
    // worker still delivers reaches nothing. Only the camera's worker of the
    // moment speaks for it; a next one (a switch under way) is heard for its
    // first picture and its failure, and one that was replaced not at all.
    const std::weak_ptr<CameraEntry> weak = cam;
    auto current = [weak, worker]() -> std::shared_ptr<CameraEntry> {
        const auto entry = weak.lock();
        return entry && entry->thread.get() == worker ? entry : nullptr;
    };
    auto next = [weak, worker]() -> std::shared_ptr<CameraEntry> {
        const auto entry = weak.lock();
        return entry && entry->next_thread.get() == worker ? entry : nullptr;
    };
    connect(worker, &StreamThread::frame_received, this, [this, current, next](const Frame& frame) {
        if (const auto entry = next()) {
            // The new stream's first picture: the old one's stays until now.
            entry->finish_switch();
            emit switched(entry);
        }
        if (const auto entry = current())
            _holder->present(entry, frame);
    });
    connect(worker, &StreamThread::first_frame_received, this, [this, current, next, worker] {
        if (const auto entry = current() ? current() : next())
            emit first_picture(entry, worker);
    });
    auto give_up_switch = [this, next](const QString& why) {
        const auto entry = next();
        if (!entry)
            return false;
        print_console_line(entry->display_name().toStdString() + ": stream " + entry->next_path +
                           " not taken: " + why.toStdString());
        entry->failed_paths.insert(entry->next_path);
        entry->abandon_switch();
        return true;
    };
    connect(worker, &StreamThread::error_signal, this,
            [this, current, give_up_switch](const QString& text) {
                if (give_up_switch(text))
                    return;
                if (const auto entry = current()) {
                    // Another stream than the main one that does not open is
                    // left for the main one, which the user chose and tested.
                    const std::string main = record_text(entry->settings, "stream_path", "");
                    if (!same_stream_path(entry->playing_path, main)) {
                        print_console_line(entry->display_name().toStdString() + ": stream " +
                                           entry->playing_path + " left: " + text.toStdString());
                        entry->failed_paths.insert(entry->playing_path);
                        switch_stream(entry, main, true);
                        return;
                    }
                    entry->show_error(text);
                    emit failed(entry, text);
                }
            });
    connect(worker, &StreamThread::retry_status, this, [current](const QString& text) {
        if (const auto entry = current())
            entry->show_retry_state(text);
    });
    connect(worker, &StreamThread::gave_up, this,
            [current, worker](const QString& text, int generation) {
                // Not after a stop or a new start that came meanwhile.
                if (const auto entry = current(); entry && generation == worker->generation())
                    entry->show_gave_up(text);
            });
    connect(worker, &StreamThread::status_signal, this, [this, current](const QString& text) {
        if (const auto entry = current()) {
            emit status(entry, text);
            entry->follow_status(text);
        }
    });
    connect(worker, &StreamThread::picture_lost, this, [current, give_up_switch] {
        if (give_up_switch(QStringLiteral("no picture")))
            return;
        if (const auto entry = current())
            entry->show_picture_lost();
    });
}
