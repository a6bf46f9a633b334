/*
 * Turns each steering call into a job on a queue that one worker thread empties in order, so a
 * slow device delays only the jobs behind it. The worker runs a job against _device and posts the
 * outcome back to the window's thread, which emits `failed` or runs `done`, then emits `answered`.
 * `_lock` guards the queue and the closing flags; _presets is replaced only in the window's
 * thread, outside the lock.
 */
#include "gui/ptzcontrol.h"

#include "discovery/onvifptz.h"

#include <QMetaObject>

// _thread is declared last, so the lock, the queue and the flags exist before work() first runs.
PtzControl::PtzControl(OnvifLink link, OnvifLogin login, QObject* parent)
    : QObject(parent),
      _device(std::make_unique<OnvifPtz>(std::move(link), std::move(login), &_abort)),
      _thread([this] { work(); })
{
}

PtzControl::~PtzControl()
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _closing = true;
        // Moves are dropped and the newest stop stays: of move, stop, move, stop only the last
        // remains.
        std::deque<Job> stops;
        for (Job& job : _jobs)
            if (job.is_stop)
                stops.push_back(std::move(job));
        // One stop is enough.
        while (stops.size() > 1)
            stops.pop_front();
        _jobs = std::move(stops);
        // Every request of _device shares this flag, so raising it with a stop queued or under way
        // would cut that stop short too.
        if (_jobs.empty() && !_sending_stop)
            _abort = true;
    }
    _wake.notify_all();
    _thread.join();
}

void PtzControl::queue(Job job)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_all();
}

void PtzControl::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(_lock);
            _wake.wait(guard, [this] { return _closing || !_jobs.empty(); });
            if (_jobs.empty())
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
            _sending_stop = job.is_stop;
        }
        const std::string error = job.run(*_device);
        {
            std::lock_guard<std::mutex> guard(_lock);
            if (_closing)
                continue; // nobody to tell
        }
        // Queued to the window's thread; dropped with this object if it goes
        // first.
        QMetaObject::invokeMethod(
            this,
            [this, error, what = job.what, done = job.done] {
                if (!error.empty())
                    emit failed(what, QString::fromStdString(error));
                else if (done)
                    done();
                emit answered();
            },
            Qt::QueuedConnection);
    }
}

void PtzControl::send(const PtzCommand& command)
{
    if (command.stop)
        queue({true, QStringLiteral("stop"), [](OnvifPtz& d) { return d.stop(); }, {}});
    else
        queue({false,
               QStringLiteral("move"),
               [velocity = command.velocity](OnvifPtz& d) { return d.move(velocity); },
               {}});
}

void PtzControl::go_home()
{
    queue({false, QStringLiteral("go home"), [](OnvifPtz& d) { return d.go_home(); }, {}});
}

void PtzControl::go_to_preset(int index)
{
    if (index < 0 || index >= int(_presets.size()))
        return;
    // The token is copied here, so a refresh that replaces _presets leaves a queued request
    // intact.
    queue({false,
           QStringLiteral("go to a preset"),
           [token = _presets[std::size_t(index)].token](OnvifPtz& d) {
               return d.go_to_preset(token);
           },
           {}});
}

void PtzControl::save_preset(const QString& name)
{
    queue({false, QStringLiteral("save the position"),
           [name = name.toStdString()](OnvifPtz& d) {
               std::string token;
               return d.save_preset(name, token);
           },
           [this] { refresh_presets(); }});
}

void PtzControl::refresh_presets()
{
    // Shared by both closures: the worker fills it, and the window's thread takes it only after
    // success, so a failed listing keeps the old presets.
    auto found = std::make_shared<std::vector<OnvifPreset>>();
    queue({false, QStringLiteral("list the presets"),
           [found](OnvifPtz& d) { return d.presets(*found); },
           [this, found] {
               _presets = std::move(*found);
               emit presets_changed();
           }});
}
