#pragma once

#include "core/cameraconfig.h"

#include <optional>
#include <string>

// How a camera's ONVIF device is reached: its device service address, the
// media profile of the stream the camera plays, and the PTZ service address
// when the device has one. The sign-in is the record's own user and password.
struct OnvifLink {
    std::string device;
    std::string profile;
    std::string ptz; // empty: the device cannot be moved

    bool has_ptz() const { return !ptz.empty() && !profile.empty(); }
};

// The record's "onvif" member: {"device": ..., "profile": ..., "ptz": ...}.
// Nothing when it is absent or not of that form (a member that is not an
// object, a device address that is not a text or is empty); a "profile" or
// "ptz" that is not a text counts as absent.
std::optional<OnvifLink> record_onvif_link(const CameraConfig& record);

// Writes the member, replacing one there; "ptz" only when known.
void set_record_onvif_link(CameraConfig& record, const OnvifLink& link);
