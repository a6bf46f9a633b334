#pragma once

#include "discovery/founddevice.h"
#include "discovery/onvifsession.h"
#include "discovery/wsdiscovery.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// Profiles asked for their stream address, at most.
inline constexpr std::size_t ONVIF_PROFILES_MAX = 16;

struct OnvifStreams {
    bool refused = false; // the device wants a sign-in it did not get
    std::string error;    // the exchange failed otherwise
    std::string host;     // the first stream's host, when it is a dotted IPv4 address
    uint16_t port = 0;    // the first stream's port, 0 when its URI names none
    std::vector<StreamCandidate> streams;
    std::vector<std::string> profile_tokens; // each stream's media profile
    std::string ptz_address;                 // the PTZ service, when the device has one
    bool ok() const { return !refused && error.empty() && !streams.empty(); }
};

// Asks the device at `device_address` for its media profiles and the RTSP
// address of each: GetCapabilities, GetProfiles, then GetStreamUri per
// profile, each signed with a WS-Security UsernameToken when `login` has a
// user (its time taken from the device's clock), and HTTP digest where the
// device answers 401.
OnvifStreams query_onvif_streams(const std::string& device_address, const OnvifLogin& login,
                                 const std::atomic<bool>* abort = nullptr);

// WS-Discovery, then the stream addresses of each device found. A device
// that gives them is listed with its streams and the login it accepted; one
// that refuses, or cannot be asked, stays marked as needing a sign-in.
OnvifSearch find_onvif_cameras(int timeout, const OnvifLogin& login,
                               const std::atomic<bool>* abort = nullptr);
