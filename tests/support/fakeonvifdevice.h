#pragma once

#include "scriptedrtspserver.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// The SOAP endpoint of an ONVIF camera over http, for tests: it answers
// GetSystemDateAndTime to anyone, and GetCapabilities, GetProfiles and
// GetStreamUri only to a request whose WS-Security UsernameToken digest
// matches its password, is fresh by its own clock and uses a new nonce; or,
// set to, only to a request signed with HTTP digest (answering 401 first).
// With `ptz`, it also has a PTZ service, signed alike, that lists presets,
// saves them and records every move it is asked for.
class FakeOnvifDevice
{
public:
    struct Profile {
        std::string token;
        std::string name;
        int width = 0;
        int height = 0;
        std::string uri; // what GetStreamUri gives for it
    };
    struct Options {
        std::string user = "admin";
        std::string password;
        bool http_digest = false;
        long long clock_ahead = 0; // seconds the device's clock is ahead of ours
        std::vector<Profile> profiles;
        bool ptz = false;
        std::vector<std::pair<std::string, std::string>> presets; // token, name
    };

    // Listens on `address` (inside `netns` when given) on a free port.
    FakeOnvifDevice(Options options, const std::string& address = "127.0.0.1",
                    const std::string& netns = {});

    bool listening() const { return _server && _server->listening(); }
    // "http://{address}:{port}/onvif/device_service"
    std::string device_address() const;
    // The SOAP actions asked, in order, each with " refused" when it was.
    std::vector<std::string> actions() const;
    // The PTZ requests accepted, in order: "ContinuousMove 0.50 -0.50 0.00"
    // (pan, tilt, zoom), "Stop", "GotoPreset {token}", "SetPreset {name}",
    // "GotoHomePosition", "GetPresets", each with " {profile token}".
    std::vector<std::string> ptz_calls() const;
    // "http://{address}:{port}/onvif/ptz"
    std::string ptz_address() const;
    // Every request's whole text, as it arrived.
    std::vector<std::string> requests() const { return _server->requests(); }

private:
    ScriptedRtspServer::Answer answer(const std::string& request);
    bool token_accepted(const std::string& request);
    bool digest_accepted(const std::string& request) const;
    // The PTZ answer's body for `action`, recording the call; empty when the
    // device has no such action.
    std::string ptz_answer(const std::string& action, const std::string& request);

    Options _options;
    std::string _address;
    mutable std::mutex _lock;
    std::vector<std::string> _actions;
    std::vector<std::string> _ptz_calls;
    std::set<std::string> _nonces_seen;
    std::unique_ptr<ScriptedRtspServer> _server;
};

// A WS-Discovery ProbeMatches answer relating to `relates_to`, holding
// `matches`, and one ProbeMatch of it.
std::string probe_matches_xml(const std::string& relates_to, const std::string& matches);
std::string probe_match_xml(const std::string& endpoint, const std::string& xaddrs,
                            const std::string& scopes);
