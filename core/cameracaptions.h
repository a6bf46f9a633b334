#pragma once

#include "core/cameraconfig.h"

#include <string>
#include <vector>

// What each camera's view says it is: its name, or its address. Where
// cameras without a name would say the same, each says "host:port/path",
// which tells cameras on one host apart.
std::vector<std::string> camera_captions(const std::vector<CameraConfig>& records);
