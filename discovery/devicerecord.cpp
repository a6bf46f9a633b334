/*
 * Builds a camera's settings record from one discovery result. The streams are gathered into an
 * array first, then the connection members are filled in, with fallbacks for what the search did
 * not learn. The ONVIF link comes last, and only when the device has one.
 */
#include "discovery/devicerecord.h"

CameraConfig record_for_device(const FoundDevice& device)
{
    CameraConfig streams = CameraConfig::array();
    for (const StreamCandidate& candidate : device.streams) {
        CameraConfig stream = {{"path", candidate.path}, {"label", candidate.label}};
        // Only where known: a size of 0 would mean nothing to a reader.
        if (candidate.width > 0 && candidate.height > 0) {
            stream["width"] = candidate.width;
            stream["height"] = candidate.height;
        }
        streams.push_back(std::move(stream));
    }
    CameraConfig record = CameraConfig::object();
    // A name made up to list the device by is left out of the record.
    if (device.own_name && !device.name.empty())
        record["name"] = device.name;
    record["protocol"] = "rtsp";
    record["user"] = device.user;
    record["password"] = device.password;
    record["ip"] = device.ip;
    record["port"] = device.port != 0 ? int(device.port) : DEFAULT_RTSP_PORT;
    // The confirmed path wins, then the first stream's; with neither, the path is an empty text.
    record["stream_path"] = !device.stream_path.empty() ? device.stream_path
                            : device.streams.empty()    ? std::string()
                                                        : device.streams.front().path;
    record["streams"] = std::move(streams);
    // A camera whose stream sizes are known plays at its own size.
    bool sized = false;
    // One sized stream is enough: 0 x 0 and 640 x 360 together give FULL_RESOLUTION.
    for (const StreamCandidate& candidate : device.streams)
        sized = sized || (candidate.width > 0 && candidate.height > 0);
    const Resolution res = sized ? FULL_RESOLUTION : DEFAULT_RESOLUTION;
    record["resolution"] = CameraConfig::array({res.width, res.height});
    if (!device.onvif.device.empty())
        set_record_onvif_link(record, device.onvif);
    return record;
}
