#pragma once

#include "rtsp/openfailure.h"
#include "stream/ffmpeginterrupt.h"

#include <atomic>
#include <string>

// Opens `url` with libavformat for one kind of media (`media_type`:
// "video" or "audio", the others not set up), under `interrupt`, already
// armed with the open's deadline. RTSP goes over TCP first, or over
// `rtsp_transports` where given ("udp+udp_multicast" for a camera that
// refuses TCP). Null with `failure` set where it failed.
FormatContextPtr open_format(const std::string& url, FfmpegInterrupt& interrupt,
                             const std::atomic<bool>& running, const char* media_type,
                             const char* rtsp_transports, OpenFailure& failure);
