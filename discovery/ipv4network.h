#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An IPv4 network: its address with the host bits cleared and its prefix.
struct Ipv4Network {
    uint32_t address = 0;
    int prefix = 0;

    // "a.b.c.d/p"
    std::string text() const;
    // The usable hosts: between network and broadcast for /0 to /30, both
    // addresses of a /31, the one address of a /32.
    uint32_t first_host() const;
    uint64_t host_count() const;

    friend bool operator==(const Ipv4Network& a, const Ipv4Network& b)
    {
        return a.address == b.address && a.prefix == b.prefix;
    }
};

// One IPv4 address of an interface with its netmask (host byte order).
struct InterfaceAddress {
    uint32_t address = 0;
    uint32_t netmask = 0;
};

std::string ipv4_text(uint32_t address);
std::optional<uint32_t> parse_ipv4(const std::string& text);

// The local networks of these addresses: loopback skipped, an address equal
// to its own network address skipped, duplicates dropped, first seen first.
std::vector<Ipv4Network> networks_from_addresses(const std::vector<InterfaceAddress>& addresses);

// Every IPv4 address of every interface of this machine; an address without a
// netmask is left out, and a failing enumeration gives none.
std::vector<InterfaceAddress> interface_addresses();

// The machine's local networks, as text ("192.168.1.0/24").
std::vector<std::string> get_local_networks();

inline const Ipv4Network FALLBACK_NETWORK{(192u << 24) | (168u << 16) | (1u << 8), 24};
