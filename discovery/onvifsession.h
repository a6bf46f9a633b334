#pragma once

#include "discovery/onvifmedia.h"

#include <atomic>
#include <chrono>
#include <string>

// The user's sign-in for ONVIF devices. Kept in memory only: requests carry
// a digest of the password, never the password itself.
struct OnvifLogin {
    std::string user;
    std::string password;
};

// Each request's limit for connecting and for any stall while reading.
inline constexpr std::chrono::milliseconds ONVIF_REQUEST_TIMEOUT{2000};

// Requests to one ONVIF service, each signed with a WS-Security
// UsernameToken when the login has a user, its time taken from the device's
// clock, and offered HTTP digest once the device has answered 401.
class OnvifSession
{
public:
    OnvifSession(std::string address, OnvifLogin login, const std::atomic<bool>* abort = nullptr);

    // Asks the device at `device_address` for its clock (a question that
    // needs no sign-in): devices refuse a token whose time is far from their
    // own, and camera clocks are often wrong. Without a user, nothing.
    void sync_clock(const std::string& device_address);

    // One request and its answer, read. On a failure other than a refusal,
    // `error` says why and the answer is empty.
    OnvifAnswer ask(const std::string& body, std::string& error, bool sign = true);

    // Another service of the same device, keeping the clock and the digest.
    OnvifSession at(const std::string& address) const;

private:
    std::string _address;
    OnvifLogin _login;
    long long _clock_offset = 0; // seconds from our clock to the device's
    const std::atomic<bool>* _abort = nullptr;
    bool _http_digest = false;
};
