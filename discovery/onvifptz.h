#pragma once

#include "core/onviflink.h"
#include "core/ptzsteering.h"
#include "discovery/onvifmedia.h"
#include "discovery/onvifsession.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// The PTZ service's requests, as text.
std::string continuous_move_body(const std::string& profile, const PtzVelocity& velocity);
std::string ptz_stop_body(const std::string& profile);
std::string get_presets_body(const std::string& profile);
std::string goto_preset_body(const std::string& profile, const std::string& preset);
std::string set_preset_body(const std::string& profile, const std::string& name);
std::string goto_home_position_body(const std::string& profile);

// What linking a camera to its ONVIF device found.
struct OnvifLinking {
    bool refused = false; // the device wants a sign-in it did not get
    std::string error;    // it could not be asked, or gave no profile
    OnvifLink link;
};

// Asks the device service at `device_address` for its media profiles and
// their streams (query_onvif_streams): the profile whose stream plays
// `stream_path` (else the first one with an RTSP stream) becomes the link's,
// with the PTZ service's address when the device has one.
OnvifLinking link_onvif_device(const std::string& device_address, const std::string& stream_path,
                               const OnvifLogin& login, const std::atomic<bool>* abort = nullptr);

// Steering one camera through its device's PTZ service; blocking, one
// request at a time. The clock is asked for once, before the first request.
class OnvifPtz
{
public:
    OnvifPtz(OnvifLink link, OnvifLogin login, const std::atomic<bool>* abort = nullptr);

    // Each gives an empty text on success, else why it failed ("refused the
    // sign-in", or the exchange's error).
    std::string move(const PtzVelocity& velocity);
    std::string stop();
    std::string go_home();
    std::string go_to_preset(const std::string& token);
    std::string save_preset(const std::string& name, std::string& token);
    std::string presets(std::vector<OnvifPreset>& presets);

private:
    std::string ask(const std::string& body, OnvifAnswer* answer = nullptr);

    OnvifLink _link;
    OnvifSession _session;
    bool _clock_synced = false;
};
