#pragma once

#include <optional>
#include <string>
#include <vector>

// The ONVIF media queries of a device, as text in and text out: the SOAP
// requests (signed with a WS-Security UsernameToken) and the reading of their
// answers. The exchange itself goes over http beside them.

// Base64(SHA-1(nonce + created + password)), the UsernameToken's
// PasswordDigest; `nonce` as raw bytes.
std::string ws_security_password_digest(const std::string& nonce, const std::string& created,
                                        const std::string& password);

// A SOAP 1.2 envelope holding `body`, with a UsernameToken header when `user`
// is not empty. `nonce` (raw bytes) and `created` (UTC, "…Z") are given so
// that a request can be checked; the password itself is never in the text.
std::string onvif_request(const std::string& body, const std::string& user,
                          const std::string& password, const std::string& nonce,
                          const std::string& created);

std::string get_system_date_and_time_body();
std::string get_capabilities_body();
std::string get_profiles_body();
std::string get_stream_uri_body(const std::string& profile_token);

struct OnvifProfile {
    std::string token;
    std::string name;
    int width = 0;
    int height = 0;
};

struct OnvifPreset {
    std::string token;
    std::string name;
};

// What an answer says. `refused` for a SOAP fault about the sign-in
// (NotAuthorized, FailedAuthentication); `ok` false for any other fault, a
// DOCTYPE, or text that is not well-formed.
struct OnvifAnswer {
    bool ok = false;
    bool refused = false;
    long long device_utc = 0;           // GetSystemDateAndTime: seconds since 1970, 0 unknown
    std::string media_address;          // GetCapabilities
    std::string ptz_address;            // GetCapabilities, when the device has PTZ
    std::vector<OnvifProfile> profiles; // GetProfiles
    std::string uri;                    // GetStreamUri
    std::vector<OnvifPreset> presets;   // GetPresets
    std::string preset_token;           // SetPreset
};

OnvifAnswer parse_onvif_answer(const std::string& xml);

// The stream path of an rtsp:// address as a record keeps it (path without
// its leading slash, and the query); nothing for another address.
std::optional<std::string> rtsp_uri_path(const std::string& uri);

// "MainStream 1920×1080": the profile's name and, when known, its size.
std::string onvif_profile_label(const OnvifProfile& profile);
