#include "discovery/scantargets.h"

ScanTargets::ScanTargets(std::vector<Ipv4Network> networks) : _networks(std::move(networks))
{
    if (_networks.empty())
        _networks.push_back(FALLBACK_NETWORK);
}

std::optional<uint32_t> ScanTargets::next()
{
    while (_network < _networks.size()) {
        const Ipv4Network& network = _networks[_network];
        if (_index < network.host_count())
            return network.first_host() + uint32_t(_index++);
        ++_network;
        _index = 0;
    }
    return std::nullopt;
}

uint64_t ScanTargets::total() const
{
    uint64_t sum = 0;
    for (const Ipv4Network& network : _networks)
        sum += network.host_count();
    return sum;
}
