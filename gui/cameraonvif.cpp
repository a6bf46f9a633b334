/*
 * Links cameras to their ONVIF devices and gives those that can be moved a steering object. A
 * connection attempt builds the device's URL from the record, lets a connector ask the device and,
 * on success, stores the link in the record, renews the steering from it and announces the linked
 * camera. Progress and failures go out as texts through one signal. The callbacks hold the camera
 * weakly, so one that is removed meanwhile is not kept alive by them.
 */
#include "gui/cameraonvif.h"

#include "core/onviflink.h"
#include "gui/cameraptz.h"
#include "gui/onvifconnector.h"
#include "gui/windowprompts.h"
#include "view/zoomlabel.h"

#include <QUrl>
#include <QWidget>

CameraOnvif::CameraOnvif(QWidget* window) : QObject(window)
{
    // The leading :: picks the free function; inside the lambda's class the plain name would find
    // this member instead.
    ask_onvif_port = [window](const QString& name) { return ::ask_onvif_port(window, name); };
    ask_preset_name = [window](const QString& name) { return ::ask_preset_name(window, name); };
}

namespace
{

// An ONVIF device signs in the camera's own user and password.
OnvifLogin onvif_login_of(const CameraConfig& record)
{
    return {record_text(record, "user", {}), record_text(record, "password", {})};
}

} // namespace

// Brings the steering in line with the record and may be called repeatedly: without a link that
// can move the camera it is dropped, and with an unchanged link and login the present object and
// its connections are kept.
void CameraOnvif::update_ptz(const std::shared_ptr<CameraEntry>& cam)
{
    const std::optional<OnvifLink> link = record_onvif_link(cam->settings);
    if (!link || !link->has_ptz()) {
        cam->ptz.reset();
        return;
    }
    const OnvifLogin login = onvif_login_of(cam->settings);
    if (!cam->ptz || !cam->ptz->reaches(*link, login)) {
        cam->ptz = std::make_unique<CameraPtz>(*link, login);
        // The entry owns the steering object, so a shared pointer held in that object's
        // connections would form a cycle and neither would be freed.
        const std::weak_ptr<CameraEntry> weak = cam;
        connect(cam->ptz.get(), &CameraPtz::failed, this,
                [this, weak](const QString& what, const QString& why) {
                    if (const auto entry = weak.lock())
                        emit told(QStringLiteral("%1: could not %2 (%3)")
                                      .arg(entry->display_name(), what, why),
                                  4000);
                });
        connect(cam->ptz.get(), &CameraPtz::save_preset_requested, this, [this, weak] {
            const auto entry = weak.lock();
            if (!entry || !entry->ptz)
                return;
            const QString name = ask_preset_name(entry->display_name()).trimmed();
            // The local shared pointer keeps the entry through the prompt, but its steering may
            // have been dropped or replaced by then, so it is looked up again. A blank name saves
            // nothing.
            if (!name.isEmpty() && entry->ptz)
                entry->ptz->control().save_preset(name);
        });
    }
    // Runs for a kept steering object too, so that views made since the last call are attached.
    // The flag is true for a view that sits directly in the camera's grid container.
    for (ZoomLabel* view : {cam->label.data(), cam->solo_label.data()})
        if (view)
            cam->ptz->attach(view, view->parentWidget() == cam->grid_container);
}

void CameraOnvif::ask_to_connect_onvif(const std::shared_ptr<CameraEntry>& cam)
{
    if (const std::optional<int> port = ask_onvif_port(cam->display_name()))
        connect_onvif(cam, *port);
}

void CameraOnvif::connect_onvif(const std::shared_ptr<CameraEntry>& cam, int port)
{
    // The address is the record's: one that is no host name or IP address
    // must not become part of another URL.
    QUrl device;
    device.setScheme(QStringLiteral("http"));
    device.setHost(cam->address(), QUrl::StrictMode);
    device.setPort(port);
    device.setPath(QStringLiteral("/onvif/device_service"));
    // Strict mode leaves the URL without a host for an address such as "cam/x", which ends the
    // attempt here, before a connector exists. The port needs its own test: QUrl takes -1 as "no
    // port" and stays valid.
    if (cam->address().isEmpty() || !device.isValid() || device.host().isEmpty() || port < 1 ||
        port > 65535) {
        emit told(QStringLiteral("%1: no ONVIF device can be asked at that address")
                      .arg(cam->display_name()),
                  4000);
        return;
    }
    emit told(QStringLiteral("%1: asking its ONVIF device at port %2…")
                  .arg(cam->display_name())
                  .arg(port),
              0);
    const OnvifLogin login = onvif_login_of(cam->settings);
    auto* connector =
        new OnvifConnector(device.toString(QUrl::FullyEncoded).toStdString(),
                           record_text(cam->settings, "stream_path", {}), login, this);
    const std::weak_ptr<CameraEntry> weak = cam;
    connect(
        connector, &OnvifConnector::finished, this,
        [this, weak, connector, port](const OnvifLinking& linking) {
            // Comes before every return, so each outcome frees the connector. It is deferred
            // because the connector is still emitting the signal that runs this code.
            connector->deleteLater();
            const auto entry = weak.lock();
            if (!entry)
                return;
            const QString name = entry->display_name();
            // Tested before the error text, so a refused sign-in is reported as such even if an
            // error came with it. Both failures leave the link already in the record untouched.
            if (linking.refused) {
                emit told(QStringLiteral("%1: the ONVIF device refused the sign-in").arg(name),
                          4000);
                return;
            }
            if (!linking.error.empty()) {
                emit told(QStringLiteral("%1: no ONVIF device at port %2 (%3)")
                              .arg(name)
                              .arg(port)
                              .arg(QString::fromStdString(linking.error)),
                          4000);
                return;
            }
            // The order matters: update_ptz() reads the link back from the settings, and receivers
            // of linked() find the steering already renewed.
            set_record_onvif_link(entry->settings, linking.link);
            update_ptz(entry);
            emit linked(entry);
            emit told(
                linking.link.has_ptz()
                    ? QStringLiteral("%1: linked to its ONVIF device, which can move it").arg(name)
                    : QStringLiteral("%1: linked to its ONVIF device, which cannot move it")
                          .arg(name),
                4000);
        });
}
