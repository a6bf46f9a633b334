#pragma once

#include "core/cameraconfig.h"
#include "discovery/founddevice.h"

// The camera settings record that adding a found device gives: RTSP on the
// device's port (554 when it has none), its first stream as the stream path,
// every stream in the list, no credentials, the default resolution.
CameraConfig record_for_device(const FoundDevice& device);
