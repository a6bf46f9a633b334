#pragma once

#include "core/onviflink.h"
#include "discovery/rtspprobe.h"

#include <cstdint>
#include <string>
#include <vector>

// One discovery result: `port` and `streams` from the RTSP scan, `location`
// from the SSDP search, `location` (the device service address) and
// `sign_in_needed` from the ONVIF search.
struct FoundDevice {
    std::string ip;
    uint16_t port = 0;
    std::string name;
    std::vector<StreamCandidate> streams;
    std::string location;
    // An ONVIF device whose streams need the user's sign-in to be known.
    bool sign_in_needed = false;
    // The path the camera is added with, when the scan confirmed one that
    // plays; otherwise the first of `streams`.
    std::string stream_path = {};
    // The sign-in an ONVIF device accepted, for the camera's record; held in
    // memory only, like any password the user types.
    std::string user = {};
    std::string password = {};
    // `name` is the one the device gave (a description's friendly name, an
    // ONVIF name scope), not one made up to list it by.
    bool own_name = false;
    // How an ONVIF device that gave its streams is reached again (to move
    // it); empty for any other.
    OnvifLink onvif = {};
};
