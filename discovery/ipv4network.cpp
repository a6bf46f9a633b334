/*
 * Turns the machine's interface addresses into a list of distinct IPv4 networks, and converts
 * between dotted text and numbers. Addresses are held in host byte order, so the first octet is
 * the top byte; the swap from network order happens where a system call hands one over.
 * get_local_networks chains the steps: enumerate, reduce to networks, print.
 */
#include "discovery/ipv4network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

std::string ipv4_text(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<uint32_t> parse_ipv4(const std::string& text)
{
    in_addr addr{};
    // inet_pton wants all four decimal parts, so "10.1" gives nothing.
    if (::inet_pton(AF_INET, text.c_str(), &addr) != 1)
        return std::nullopt;
    return ntohl(addr.s_addr);
}

std::string Ipv4Network::text() const
{
    return ipv4_text(address) + "/" + std::to_string(prefix);
}

uint32_t Ipv4Network::first_host() const
{
    return prefix >= 31 ? address : address + 1;
}

uint64_t Ipv4Network::host_count() const
{
    if (prefix >= 32)
        return 1;
    if (prefix == 31)
        return 2;
    // Counted in 64 bits, since a /0 spans 2^32 addresses. A /24 gives 2^8 - 2 = 254.
    return (uint64_t(1) << (32 - prefix)) - 2;
}

std::vector<Ipv4Network> networks_from_addresses(const std::vector<InterfaceAddress>& addresses)
{
    std::vector<Ipv4Network> networks;
    for (const InterfaceAddress& a : addresses) {
        if ((a.address >> 24) == 127)
            continue;
        // The prefix is the run of leading one bits of the netmask.
        int prefix = 0;
        while (prefix < 32 && (a.netmask & (0x80000000u >> prefix)))
            ++prefix;
        // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately. A /24 shifts
        // by 8, giving 0xFFFFFF00.
        const uint32_t mask = prefix == 0 ? 0 : ~uint32_t(0) << (32 - prefix);
        const Ipv4Network network{a.address & mask, prefix};
        // This drops a /32 as well, whose address equals its network.
        if (network.address == a.address)
            continue;
        if (std::find(networks.begin(), networks.end(), network) == networks.end())
            networks.push_back(network);
    }
    return networks;
}

std::vector<InterfaceAddress> interface_addresses()
{
    std::vector<InterfaceAddress> result;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return result;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An entry may lack an address or belong to another family, so both are checked before the
        // casts to sockaddr_in.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
            continue;
        const auto* addr = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        result.push_back({ntohl(addr->sin_addr.s_addr), ntohl(mask->sin_addr.s_addr)});
    }
    ::freeifaddrs(list);
    return result;
}

std::vector<std::string> get_local_networks()
{
    std::vector<std::string> texts;
    for (const Ipv4Network& network : networks_from_addresses(interface_addresses()))
        texts.push_back(network.text());
    return texts;
}
