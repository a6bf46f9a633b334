#pragma once

#include "discovery/rtspprobe.h"

#include <cstdint>
#include <string>
#include <vector>

// One discovery result: `port` and `streams` from the RTSP scan, `location`
// from the SSDP search.
struct FoundDevice {
    std::string ip;
    uint16_t port = 0;
    std::string name;
    std::vector<StreamCandidate> streams;
    std::string location;
};
