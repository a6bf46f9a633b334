#pragma once

#include "core/percentdecoding.h"

#include <nlohmann/json.hpp>

#include <optional>

#include <string>

// The settings record of one camera: an ordered, open set of JSON members.
// Members keep the position where they were first set; unknown members survive.
using CameraConfig = nlohmann::ordered_json;

// A target frame size in pixels.
struct Resolution {
    int width = 1280;
    int height = 720;
    friend bool operator==(const Resolution& a, const Resolution& b)
    {
        return a.width == b.width && a.height == b.height;
    }
    friend bool operator!=(const Resolution& a, const Resolution& b) { return !(a == b); }
};

inline constexpr Resolution DEFAULT_RESOLUTION{1280, 720};
// "Full": the camera's own size, never made smaller by the worker (a side of
// 0 bounds nothing).
inline constexpr Resolution FULL_RESOLUTION{0, 0};
inline constexpr int DEFAULT_RTSP_PORT = 554;

// The stream URL rule: "{protocol}://{user}:{password}@{ip}:{port}/{path}", the
// credentials part only when the user or the password is non-empty, and one
// leading slash of the path dropped. Parts are inserted unchanged.
std::string build_url(const CameraConfig& record);

// The URL the stream is opened with: build_url's, with the user and the
// password percent-encoded, so that one holding "/", "#", "?", "@", ":" or
// "%" cannot be taken for a part of the address. The player decodes them
// again for the sign-in.
std::string build_stream_url(const CameraConfig& record);

// The record fields of a whole stream address as a camera's manual gives it
// ("rtsp://user:pass@host:port/path"): protocol, user, password (decoded),
// ip, port (when given) and stream_path. The credentials end at the last "@"
// that a host (and port) follows, so a password typed with a raw "/", "#",
// "?" or "@" still splits. Nothing when `text` is not such an address.
std::optional<CameraConfig> fields_from_url(const std::string& text);

// Whether `text` is a host name or address alone, as the "ip" member holds
// it: no scheme, credentials, path or blanks; an IPv6 address in brackets or
// bare.
bool is_host_text(const std::string& text);

// A record whose "ip" holds a whole address, or whose "url" carries a
// password, as older lists and hand edits have them: the host goes to "ip",
// and a user and password not in the record's own members go there (where
// the list's writer keeps them out of the file). True when it changed.
bool take_credentials_from_address(CameraConfig& record);

// `text` with every byte but the unreserved ones (letters, digits, "-", ".",
// "_", "~") written as "%XX".
std::string percent_encode(const std::string& text);
// Undoes it: percent_decode, in core/percentdecoding.h.

// The record's "resolution", or the default when it has none. The record must
// have passed check_camera_record.
Resolution record_resolution(const CameraConfig& record);

// A text member as the URL and the status texts use it; `fallback` when absent.
std::string record_text(const CameraConfig& record, const char* key, const std::string& fallback);

// The "port" member, or 554 when absent.
long long record_port(const CameraConfig& record);

// Why a list file element cannot become a camera, or an empty text when it can.
std::string check_camera_record(const CameraConfig& element);
