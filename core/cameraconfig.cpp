#include "core/cameraconfig.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include <cstdint>

namespace
{

bool is_whole_number(const CameraConfig& value)
{
    return value.is_number_integer() || value.is_number_unsigned();
}

std::string compose_url(const CameraConfig& record, bool encode_credentials);

// "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address: the host
// and the port when one is given; nothing when it is none of these.
std::optional<std::pair<std::string, std::optional<long long>>>
split_host_port(const std::string& authority)
{
    std::string host = authority;
    std::optional<long long> port;
    const auto colon = host.rfind(':');
    const bool bare_v6 = std::count(host.begin(), host.end(), ':') > 1 && host.front() != '[';
    if (colon != std::string::npos && !bare_v6 && host.find(']', colon) == std::string::npos) {
        const std::string digits = host.substr(colon + 1);
        host.erase(colon);
        if (!digits.empty()) {
            if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            port = std::stoll(digits);
            if (*port < 1 || *port > 65535)
                return std::nullopt;
        }
    }
    if (!is_host_text(host))
        return std::nullopt;
    return std::make_pair(host, port);
}

} // namespace

bool is_host_text(const std::string& text)
{
    if (text.empty())
        return false;
    // An IPv6 address, bare or in brackets, perhaps with its zone ("%eth0").
    const auto is_v6 = [](const std::string& address) {
        const std::string bare = address.substr(0, address.find('%'));
        return std::count(bare.begin(), bare.end(), ':') >= 2 &&
               bare.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
    };
    if (text.front() == '[')
        return text.size() > 2 && text.back() == ']' && is_v6(text.substr(1, text.size() - 2));
    if (text.find(':') != std::string::npos)
        return is_v6(text);
    for (const char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    return true;
}

bool take_credentials_from_address(CameraConfig& record)
{
    bool changed = false;
    auto take = [&](const std::optional<CameraConfig>& fields) {
        if (!fields)
            return;
        for (const char* key : {"user", "password"}) {
            const std::string value = record_text(*fields, key, "");
            if (!value.empty() && record_text(record, key, "").empty()) {
                record[key] = value;
                changed = true;
            }
        }
    };
    const auto ip = record.find("ip");
    if (ip != record.end() && ip->is_string() && !is_host_text(ip->get<std::string>())) {
        std::string address = ip->get<std::string>();
        if (address.find("://") == std::string::npos)
            address = "rtsp://" + address; // "user:pass@host" as typed
        const std::optional<CameraConfig> fields = fields_from_url(address);
        take(fields);
        if (fields) {
            record["ip"] = record_text(*fields, "ip", "");
            if (record_text(record, "stream_path", "").empty() &&
                !record_text(*fields, "stream_path", "").empty())
                record["stream_path"] = record_text(*fields, "stream_path", "");
            if (!record.contains("port") && fields->contains("port"))
                record["port"] = (*fields)["port"];
            changed = true;
        }
    }
    const auto url = record.find("url");
    if (url != record.end() && url->is_string())
        take(fields_from_url(url->get<std::string>()));
    return changed;
}

std::string record_text(const CameraConfig& record, const char* key, const std::string& fallback)
{
    const auto it = record.find(key);
    if (it == record.end())
        return fallback;
    if (it->is_string())
        return it->get<std::string>();
    return it->dump();
}

long long record_port(const CameraConfig& record)
{
    const auto it = record.find("port");
    if (it == record.end() || !is_whole_number(*it))
        return DEFAULT_RTSP_PORT;
    return it->get<long long>();
}

std::string percent_encode(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            encoded += char(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 15];
        }
    }
    return encoded;
}

std::optional<CameraConfig> fields_from_url(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const std::string url = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos || scheme_end == 0)
        return std::nullopt;
    const std::string scheme = url.substr(0, scheme_end);
    for (const char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    const std::string rest = url.substr(scheme_end + 3);
    // The authority ends at the first "/", and its credentials at its last
    // "@". A password typed with a raw "/" cuts that authority short: when
    // what stands before the first "/" is no host, the credentials end at
    // the last "@" that a host (and port) follows.
    std::size_t host_start = 0;
    const std::string before_slash = rest.substr(0, rest.find('/'));
    if (const auto at = before_slash.rfind('@'); at != std::string::npos) {
        host_start = at + 1;
    } else if (!split_host_port(before_slash)) {
        for (auto at = rest.rfind('@'); at != std::string::npos && at > 0;
             at = rest.rfind('@', at - 1)) {
            if (split_host_port(rest.substr(at + 1, rest.find('/', at + 1) - at - 1))) {
                host_start = at + 1;
                break;
            }
        }
    }
    const auto slash = rest.find('/', host_start);
    std::string authority = rest.substr(0, slash);
    const std::string path = slash == std::string::npos ? std::string() : rest.substr(slash + 1);

    CameraConfig fields = CameraConfig::object();
    fields["protocol"] = scheme;
    std::string user, password;
    // The last "@" ends the credentials: a password may hold one unencoded.
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        authority.erase(0, at + 1);
        const auto colon = credentials.find(':');
        user = percent_decode(credentials.substr(0, colon));
        if (colon != std::string::npos)
            password = percent_decode(credentials.substr(colon + 1));
    }
    fields["user"] = user;
    fields["password"] = password;
    const auto host_port = split_host_port(authority);
    if (!host_port)
        return std::nullopt;
    fields["ip"] = host_port->first;
    if (host_port->second)
        fields["port"] = *host_port->second;
    fields["stream_path"] = path;
    return fields;
}

std::string build_url(const CameraConfig& record)
{
    return compose_url(record, false);
}

std::string build_stream_url(const CameraConfig& record)
{
    return compose_url(record, true);
}

namespace
{

std::string compose_url(const CameraConfig& record, bool encode_credentials)
{
    const std::string protocol = record_text(record, "protocol", "rtsp");
    std::string user = record_text(record, "user", "");
    std::string password = record_text(record, "password", "");
    if (encode_credentials) {
        user = percent_encode(user);
        password = percent_encode(password);
    }
    const std::string ip = record_text(record, "ip", "");
    const std::string port = record.contains("port") ? record_text(record, "port", "")
                                                     : std::to_string(DEFAULT_RTSP_PORT);
    std::string path = record_text(record, "stream_path", "");
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);

    std::string url = protocol + "://";
    if (!user.empty() || !password.empty())
        url += user + ":" + password + "@";
    url += ip + ":" + port + "/" + path;
    return url;
}

} // namespace

Resolution record_resolution(const CameraConfig& record)
{
    const auto it = record.find("resolution");
    if (it == record.end())
        return DEFAULT_RESOLUTION;
    return Resolution{(*it)[0].get<int>(), (*it)[1].get<int>()};
}

std::string check_camera_record(const CameraConfig& element)
{
    if (!element.is_object())
        return "element is not a record: " + element.dump();
    for (const char* key : {"protocol", "user", "password", "ip", "stream_path"}) {
        const auto it = element.find(key);
        if (it != element.end() && !it->is_string())
            return std::string("\"") + key + "\" is not a text";
    }
    // Any whole number loads: a port no camera can have fails when the camera
    // is opened, and the cameras after it in the file still load.
    if (const auto port = element.find("port"); port != element.end() && !is_whole_number(*port))
        return "\"port\" is not a whole number";
    if (const auto res = element.find("resolution"); res != element.end()) {
        const bool pair = res->is_array() && res->size() == 2 && is_whole_number((*res)[0]) &&
                          is_whole_number((*res)[1]);
        if (!pair || (*res)[0].get<long long>() < 0 || (*res)[1].get<long long>() < 0 ||
            (*res)[0].get<long long>() > INT32_MAX || (*res)[1].get<long long>() > INT32_MAX)
            return "\"resolution\" is not a pair of whole numbers";
    }
    if (const auto streams = element.find("streams");
        streams != element.end() && !streams->is_array())
        return "\"streams\" is not a list";
    return {};
}
