#include "core/cameracaptions.h"

#include <map>

namespace
{

std::string plain_caption(const CameraConfig& record)
{
    const std::string name = record_text(record, "name", "");
    return name.empty() ? record_text(record, "ip", "Camera") : name;
}

std::string full_address(const CameraConfig& record)
{
    std::string path = record_text(record, "stream_path", "");
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    std::string port = "554";
    if (const auto it = record.find("port"); it != record.end() && it->is_number_integer())
        port = std::to_string(it->get<long long>());
    std::string host = record_text(record, "ip", "Camera");
    if (host.find(':') != std::string::npos && host.front() != '[')
        host = "[" + host + "]"; // an IPv6 address, as in a URL
    return host + ":" + port + "/" + path;
}

} // namespace

std::vector<std::string> camera_captions(const std::vector<CameraConfig>& records)
{
    std::vector<std::string> captions;
    std::map<std::string, int> uses;
    for (const CameraConfig& record : records) {
        captions.push_back(plain_caption(record));
        ++uses[captions.back()];
    }
    for (std::size_t i = 0; i < records.size(); ++i)
        if (uses[captions[i]] > 1 && record_text(records[i], "name", "").empty())
            captions[i] = full_address(records[i]);
    return captions;
}
