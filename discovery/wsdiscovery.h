#pragma once

#include "discovery/founddevice.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// WS-Discovery (SOAP over UDP) for ONVIF network video transmitters.
inline constexpr const char* WS_DISCOVERY_GROUP = "239.255.255.250";
inline constexpr uint16_t WS_DISCOVERY_PORT = 3702;
// A ProbeMatches datagram larger than this is not read whole, and not taken.
inline constexpr std::size_t WS_DISCOVERY_DATAGRAM_MAX = 16 * 1024;

// The Probe for dn:NetworkVideoTransmitter under this MessageID
// ("urn:uuid:…").
std::string ws_discovery_probe(const std::string& message_id);

// A fresh "urn:uuid:…" MessageID.
std::string ws_discovery_message_id();

// One ProbeMatch of an answer.
struct OnvifProbeMatch {
    std::string endpoint; // the endpoint reference's address
    std::vector<std::string> xaddrs;
    std::vector<std::string> scopes;
};

// The ProbeMatch elements of an answer to our Probe: none when the answer is
// not well-formed XML, carries a DOCTYPE, or relates to another MessageID.
std::vector<OnvifProbeMatch> parse_probe_matches(const std::string& datagram,
                                                 const std::string& message_id);

// The device service address to use: the first http address on an IPv4
// host, else the first http address, else none.
std::string onvif_device_address(const std::vector<std::string>& xaddrs);

// The device's name from its scopes: "onvif://www.onvif.org/name/…"
// percent-decoded, else ".../hardware/…", else "ONVIF Camera ({ip})".
std::string onvif_device_name(const std::vector<std::string>& scopes, const std::string& ip);
// The name shown for a device that gives none.
std::string onvif_fallback_name(const std::string& ip);

struct OnvifSearch {
    std::vector<FoundDevice> devices;
    std::string error; // empty when the search ended normally
};

// Sends the Probe twice, about 100 ms apart, under one MessageID, and
// collects the answers until none arrives for `timeout` + 1 s. One entry per
// endpoint reference, listed with its device address and no streams (sign-in
// needed).
OnvifSearch discover_ws_onvif_cameras(int timeout = 3, const std::atomic<bool>* abort = nullptr);
