// The location of an SSDP answer datagram.
#include "discovery/ssdpsearch.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    const auto location = ssdp_location(datagram);
    if (location && location->size() > datagram.size())
        __builtin_trap();
    return 0;
}
