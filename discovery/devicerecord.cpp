#include "discovery/devicerecord.h"

CameraConfig record_for_device(const FoundDevice& device)
{
    CameraConfig streams = CameraConfig::array();
    for (const StreamCandidate& candidate : device.streams)
        streams.push_back({{"path", candidate.path}, {"label", candidate.label}});
    CameraConfig record = CameraConfig::object();
    if (device.own_name && !device.name.empty())
        record["name"] = device.name;
    record["protocol"] = "rtsp";
    record["user"] = device.user;
    record["password"] = device.password;
    record["ip"] = device.ip;
    record["port"] = device.port != 0 ? int(device.port) : DEFAULT_RTSP_PORT;
    record["stream_path"] = !device.stream_path.empty() ? device.stream_path
                            : device.streams.empty()    ? std::string()
                                                        : device.streams.front().path;
    record["streams"] = std::move(streams);
    record["resolution"] =
        CameraConfig::array({DEFAULT_RESOLUTION.width, DEFAULT_RESOLUTION.height});
    return record;
}
