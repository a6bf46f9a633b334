#pragma once

#include "core/onviflink.h"
#include "core/ptzsteering.h"
#include "discovery/onvifmedia.h"
#include "discovery/onvifsession.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class OnvifPtz;

// The requests to one camera's PTZ service, sent in order from a thread of
// its own so that a slow device never holds the window. What fails is told
// by `failed`; the device's presets are kept here for the menu and the keys.
class PtzControl : public QObject
{
    Q_OBJECT
public:
    PtzControl(OnvifLink link, OnvifLogin login, QObject* parent = nullptr);
    // Requests not yet sent are dropped, but a stop still goes out (a camera
    // left moving would move on to the end of its range); the one under way
    // is cut short unless it is a stop.
    ~PtzControl() override;

    void send(const PtzCommand& command);
    void go_home();
    // The preset at `index` of `presets()`; nothing when there is none.
    void go_to_preset(int index);
    void save_preset(const QString& name);
    void refresh_presets();

    const std::vector<OnvifPreset>& presets() const { return _presets; }

signals:
    // "move", "stop", "go home", ... and why it failed.
    void failed(const QString& what, const QString& why);
    void presets_changed();
    // Every request answered, for those who wait on the device.
    void answered();

private:
    struct Job {
        bool is_stop = false;
        QString what;
        std::function<std::string(OnvifPtz&)> run;
        // Told in the window's thread after success.
        std::function<void()> done;
    };
    void queue(Job job);
    void work();

    // The device's side, used by the worker thread only.
    std::unique_ptr<OnvifPtz> _device;
    std::vector<OnvifPreset> _presets;
    std::mutex _lock;
    std::condition_variable _wake;
    std::deque<Job> _jobs;
    bool _closing = false;
    bool _sending_stop = false; // the request under way is a stop
    std::atomic<bool> _abort{false};
    std::thread _thread;
};
