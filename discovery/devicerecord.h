#pragma once

#include "core/cameraconfig.h"
#include "discovery/founddevice.h"

// The camera settings record that adding a found device gives: its name when
// it told one, RTSP on the
// device's port (554 when it has none), the stream path the scan confirmed
// (else its first stream),
// every stream in the list, the sign-in the device accepted (none for a
// scanned one), the default resolution.
CameraConfig record_for_device(const FoundDevice& device);
