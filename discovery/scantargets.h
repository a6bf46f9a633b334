#pragma once

#include "discovery/ipv4network.h"

#include <cstdint>
#include <optional>
#include <vector>

// The scan's targets, produced one at a time so that a /8 costs no more
// memory than a /30: the networks in order (the fallback network when there
// is none), each network's usable hosts ascending. Not de-duplicated across
// overlapping networks.
class ScanTargets
{
public:
    explicit ScanTargets(std::vector<Ipv4Network> networks);

    std::optional<uint32_t> next();
    uint64_t total() const;
    const std::vector<Ipv4Network>& networks() const { return _networks; }

private:
    std::vector<Ipv4Network> _networks;
    std::size_t _network = 0;
    uint64_t _index = 0;
};
