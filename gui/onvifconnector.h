#pragma once

#include "discovery/onvifptz.h"

#include <QObject>

#include <atomic>
#include <string>
#include <thread>

// Links one camera to its ONVIF device in a thread of its own: `finished`
// comes in the window's thread with what the device said. Destroying it
// cuts a request under way short and waits for the thread.
class OnvifConnector : public QObject
{
    Q_OBJECT
public:
    OnvifConnector(std::string device_address, std::string stream_path, OnvifLogin login,
                   QObject* parent = nullptr);
    ~OnvifConnector() override;

signals:
    void finished(const OnvifLinking& linking);

private:
    std::atomic<bool> _abort{false};
    std::thread _thread;
};
