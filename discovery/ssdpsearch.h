#pragma once

#include "discovery/founddevice.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* SSDP_GROUP = "239.255.255.250";
inline constexpr uint16_t SSDP_PORT = 1900;
inline constexpr std::size_t SSDP_DATAGRAM_MAX = 1024;
inline constexpr std::chrono::milliseconds DESCRIPTION_TIMEOUT{2000};

// The M-SEARCH datagram for UPnP basic devices with the given MX.
std::string ssdp_search_request(int timeout_seconds);

// The trimmed location of an answer: the first line whose lower-case form
// begins with "location:"; none when there is no such line.
std::optional<std::string> ssdp_location(const std::string& datagram);

// What one search gives: the devices, or the failure that stopped it.
struct SsdpSearch {
    std::vector<FoundDevice> devices;
    std::string error; // empty when the search ended normally
};

// Sends one search to the SSDP group from an unbound socket and collects the
// answers until none arrives for `timeout` + 1 s; names each device from its
// description. Duplicate sender addresses keep their first entry.
SsdpSearch discover_onvif_devices(int timeout = 3, const std::atomic<bool>* abort = nullptr);
