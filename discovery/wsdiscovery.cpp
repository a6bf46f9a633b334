#include "discovery/wsdiscovery.h"

#include "discovery/ipv4network.h"
#include "discovery/udpsocket.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

namespace
{

const QString SOAP_NS = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString ADDRESSING_NS = QStringLiteral("http://schemas.xmlsoap.org/ws/2004/08/addressing");
const QString DISCOVERY_NS = QStringLiteral("http://schemas.xmlsoap.org/ws/2005/04/discovery");

std::vector<std::string> words(const QString& text)
{
    std::vector<std::string> result;
    for (const QString& word :
         text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        result.push_back(word.toStdString());
    return result;
}

// The host of an http URL when it is a dotted IPv4 address; empty otherwise.
std::string ipv4_host(const std::string& url)
{
    const QUrl parsed(QString::fromStdString(url));
    if (parsed.scheme() != QLatin1String("http"))
        return {};
    in_addr address{};
    const std::string host = parsed.host().toStdString();
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ? host : std::string();
}

} // namespace

std::string ws_discovery_message_id()
{
    return "urn:uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string ws_discovery_probe(const std::string& message_id)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:w=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
           "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">"
           "<e:Header>"
           "<w:MessageID>" +
           message_id +
           "</w:MessageID>"
           "<w:To e:mustUnderstand=\"true\">urn:schemas-xmlsoap-org:ws:2005:04:discovery</w:To>"
           "<w:Action e:mustUnderstand=\"true\">"
           "http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</w:Action>"
           "</e:Header>"
           "<e:Body><d:Probe><d:Types>dn:NetworkVideoTransmitter</d:Types></d:Probe></e:Body>"
           "</e:Envelope>";
}

std::vector<OnvifProbeMatch> parse_probe_matches(const std::string& datagram,
                                                 const std::string& message_id)
{
    QXmlStreamReader xml(QByteArray::fromStdString(datagram));
    std::vector<OnvifProbeMatch> matches;
    std::string relates_to;
    bool in_match = false;
    bool in_endpoint = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities could make a small datagram large; no answer needs one.
            return {};
        case QXmlStreamReader::StartElement: {
            const auto ns = xml.namespaceUri();
            const auto name = xml.name();
            if (ns == ADDRESSING_NS && name == QLatin1String("RelatesTo")) {
                relates_to = xml.readElementText().trimmed().toStdString();
            } else if (ns == DISCOVERY_NS && name == QLatin1String("ProbeMatch")) {
                in_match = true;
                matches.emplace_back();
            } else if (in_match && ns == ADDRESSING_NS &&
                       name == QLatin1String("EndpointReference")) {
                in_endpoint = true;
            } else if (in_endpoint && ns == ADDRESSING_NS && name == QLatin1String("Address")) {
                matches.back().endpoint = xml.readElementText().trimmed().toStdString();
            } else if (in_match && ns == DISCOVERY_NS && name == QLatin1String("XAddrs")) {
                matches.back().xaddrs = words(xml.readElementText());
            } else if (in_match && ns == DISCOVERY_NS && name == QLatin1String("Scopes")) {
                matches.back().scopes = words(xml.readElementText());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (xml.namespaceUri() == DISCOVERY_NS && xml.name() == QLatin1String("ProbeMatch"))
                in_match = false;
            else if (xml.namespaceUri() == ADDRESSING_NS &&
                     xml.name() == QLatin1String("EndpointReference"))
                in_endpoint = false;
            break;
        default:
            break;
        }
    }
    if (xml.hasError() || relates_to != message_id)
        return {};
    // A match without an endpoint reference cannot be told apart from others.
    matches.erase(std::remove_if(matches.begin(), matches.end(),
                                 [](const OnvifProbeMatch& m) { return m.endpoint.empty(); }),
                  matches.end());
    return matches;
}

std::string onvif_device_address(const std::vector<std::string>& xaddrs)
{
    for (const std::string& address : xaddrs)
        if (!ipv4_host(address).empty())
            return address;
    for (const std::string& address : xaddrs)
        if (QUrl(QString::fromStdString(address)).scheme() == QLatin1String("http"))
            return address;
    return {};
}

std::string onvif_device_name(const std::vector<std::string>& scopes, const std::string& ip)
{
    for (const char* kind : {"onvif://www.onvif.org/name/", "onvif://www.onvif.org/hardware/"})
        for (const std::string& scope : scopes)
            if (scope.rfind(kind, 0) == 0 && scope.size() > std::strlen(kind)) {
                const std::string name =
                    QUrl::fromPercentEncoding(
                        QByteArray::fromStdString(scope.substr(std::strlen(kind))))
                        .trimmed()
                        .toStdString();
                if (!name.empty())
                    return name;
            }
    return onvif_fallback_name(ip);
}

std::string onvif_fallback_name(const std::string& ip)
{
    return "ONVIF Camera (" + ip + ")";
}

OnvifSearch discover_ws_onvif_cameras(int timeout, const std::atomic<bool>* abort)
{
    OnvifSearch result;
    UdpSocket socket;
    if (socket.fd() < 0) {
        result.error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return result;
    }
    const sockaddr_in group = multicast_destination(WS_DISCOVERY_GROUP, WS_DISCOVERY_PORT);
    const std::string message_id = ws_discovery_message_id();
    const std::string probe = ws_discovery_probe(message_id);
    auto send_probe = [&] {
        return ::sendto(socket.fd(), probe.data(), probe.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&group), sizeof group) >= 0;
    };
    if (!send_probe()) {
        result.error = std::string("cannot send the probe: ") + std::strerror(errno);
        return result;
    }
    // UDP may lose one; the second carries the same MessageID, so answers to
    // either count once.
    bool second_sent = false;
    const auto first_sent_at = std::chrono::steady_clock::now();
    const std::chrono::milliseconds quiet(std::chrono::seconds(timeout + 1));
    auto last_answer = first_sent_at;
    std::vector<std::string> endpoints;
    for (;;) {
        if (abort && abort->load())
            break;
        const auto now = std::chrono::steady_clock::now();
        if (!second_sent && now - first_sent_at >= std::chrono::milliseconds(100)) {
            second_sent = true;
            send_probe();
        }
        if (now - last_answer >= quiet)
            break;
        pollfd p{socket.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, second_sent ? 100 : 20);
        if (ready < 0 && errno != EINTR) {
            result.error = std::string("cannot receive answers: ") + std::strerror(errno);
            return result;
        }
        if (ready <= 0)
            continue;
        // One byte more than the limit tells an oversized datagram apart.
        std::string buffer(WS_DISCOVERY_DATAGRAM_MAX + 1, '\0');
        sockaddr_in sender{};
        socklen_t sender_length = sizeof sender;
        const ssize_t n = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&sender), &sender_length);
        if (n < 0) {
            result.error = std::string("cannot receive answers: ") + std::strerror(errno);
            return result;
        }
        if (std::size_t(n) > WS_DISCOVERY_DATAGRAM_MAX)
            continue;
        buffer.resize(std::size_t(n));
        const std::vector<OnvifProbeMatch> matches = parse_probe_matches(buffer, message_id);
        if (matches.empty())
            continue;
        last_answer = std::chrono::steady_clock::now();
        const std::string sender_ip = ipv4_text(ntohl(sender.sin_addr.s_addr));
        for (const OnvifProbeMatch& match : matches) {
            if (std::find(endpoints.begin(), endpoints.end(), match.endpoint) != endpoints.end())
                continue;
            endpoints.push_back(match.endpoint);
            FoundDevice device;
            device.location = onvif_device_address(match.xaddrs);
            const std::string host = ipv4_host(device.location);
            device.ip = host.empty() ? sender_ip : host;
            device.name = onvif_device_name(match.scopes, device.ip);
            device.own_name = device.name != onvif_fallback_name(device.ip);
            device.sign_in_needed = true;
            result.devices.push_back(std::move(device));
        }
    }
    return result;
}
