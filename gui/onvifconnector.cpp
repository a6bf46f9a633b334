/*
 * Runs one link_onvif_device call on a worker thread and posts its result back as a queued
 * `finished`, which Qt drops if this object has gone by then.
 */
#include "gui/onvifconnector.h"

#include <QMetaObject>

OnvifConnector::OnvifConnector(std::string device_address, std::string stream_path,
                               OnvifLogin login, QObject* parent)
    : QObject(parent)
{
    _thread = std::thread([this, device_address = std::move(device_address),
                           stream_path = std::move(stream_path), login = std::move(login)] {
        const OnvifLinking linking = link_onvif_device(device_address, stream_path, login, &_abort);
        // _abort is set by the destructor, so nobody is left to tell.
        if (_abort)
            return;
        QMetaObject::invokeMethod(
            this, [this, linking] { emit finished(linking); }, Qt::QueuedConnection);
    });
}

OnvifConnector::~OnvifConnector()
{
    _abort = true;
    _thread.join();
}
