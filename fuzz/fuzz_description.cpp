// A UPnP device description, as a device on the network may send it.
#include "discovery/devicedescription.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)parse_device_description(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
