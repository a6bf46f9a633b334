#include "discovery/ssdpsearch.h"

#include "discovery/devicedescription.h"
#include "discovery/httpfetch.h"
#include "discovery/ipv4network.h"
#include "discovery/rtspprobe.h"
#include "discovery/udpsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace
{

std::string trim(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(first, last - first + 1);
}

enum class Wait { Ready, Quiet, Failed };

// Waits up to `limit` for a datagram, in short slices that watch the abort flag.
Wait wait_for_datagram(int fd, std::chrono::milliseconds limit, const std::atomic<bool>* abort)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (abort && abort->load())
            return Wait::Quiet;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Wait::Quiet;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(std::min<long long>(left.count(), 100)));
        if (ready > 0)
            return (p.revents & POLLIN) ? Wait::Ready : Wait::Failed;
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
    }
}

} // namespace

std::string ssdp_search_request(int timeout_seconds)
{
    return "M-SEARCH * HTTP/1.1\r\n"
           "HOST: 239.255.255.250:1900\r\n"
           "MAN: \"ssdp:discover\"\r\n"
           "MX: " +
           std::to_string(timeout_seconds) +
           "\r\n"
           "ST: urn:schemas-upnp-org:device:Basic:1\r\n"
           "\r\n";
}

std::optional<std::string> ssdp_location(const std::string& datagram)
{
    const std::string text = decode_utf8_dropping_invalid(datagram);
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        std::string lower = line.substr(0, 9);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (lower == "location:")
            return trim(line.substr(line.find(':') + 1));
        if (end == std::string::npos)
            break;
        // CR LF counts as one break; a lone CR or LF as one too.
        start =
            end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return std::nullopt;
}

SsdpSearch discover_onvif_devices(int timeout, const std::atomic<bool>* abort)
{
    SsdpSearch result;
    UdpSocket socket;
    if (socket.fd() < 0) {
        result.error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return result;
    }
    const sockaddr_in group = multicast_destination(SSDP_GROUP, SSDP_PORT);
    const std::string request = ssdp_search_request(timeout);
    if (::sendto(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&group), sizeof group) < 0) {
        result.error = std::string("cannot send the search: ") + std::strerror(errno);
        return result;
    }

    const std::chrono::milliseconds wait(std::chrono::seconds(timeout + 1));
    for (;;) {
        const Wait ready = wait_for_datagram(socket.fd(), wait, abort);
        if (ready == Wait::Quiet)
            break;
        char buffer[SSDP_DATAGRAM_MAX];
        sockaddr_in sender{};
        socklen_t sender_length = sizeof sender;
        const ssize_t n = ready == Wait::Ready
                              ? ::recvfrom(socket.fd(), buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&sender), &sender_length)
                              : -1;
        if (n < 0) {
            result.error = std::string("cannot receive answers: ") + std::strerror(errno);
            return result;
        }
        const std::optional<std::string> location =
            ssdp_location(std::string(buffer, std::size_t(n)));
        if (!location || location->empty())
            continue;
        if (std::any_of(result.devices.begin(), result.devices.end(),
                        [&](const FoundDevice& d) { return d.location == *location; }))
            continue;

        const std::string ip = ipv4_text(ntohl(sender.sin_addr.s_addr));
        const HttpFetch fetch = http_get(*location, DESCRIPTION_TIMEOUT, abort);
        const DeviceDescription description =
            fetch.ok ? parse_device_description(fetch.body) : DeviceDescription{};
        switch (description.kind) {
        case DeviceDescription::Kind::BasicDevice:
            result.devices.push_back({ip, 0, description.name, {}, *location});
            result.devices.back().own_name = !description.name.empty();
            break;
        case DeviceDescription::Kind::OtherDevice:
            break;
        case DeviceDescription::Kind::Invalid:
            result.devices.push_back({ip, 0, "IP Camera (" + ip + ")", {}, *location});
            break;
        }
    }

    // One entry for each sender, the first.
    std::vector<FoundDevice> unique;
    for (FoundDevice& device : result.devices)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const FoundDevice& u) { return u.ip == device.ip; }))
            unique.push_back(std::move(device));
    result.devices = std::move(unique);
    return result;
}
