#pragma once

#include <string>

// What a UPnP device description says about the device.
struct DeviceDescription {
    enum class Kind {
        BasicDevice, // the first typed device is a basic one; `name` is its friendly name
        OtherDevice, // well-formed, but no basic device
        Invalid,     // not well-formed, or declares entities
    } kind = Kind::Invalid;
    std::string name;
};

inline constexpr const char* DEVICE_NAMESPACE = "urn:schemas-upnp-org:device-1-0";

// Reads a description with namespaces. No entity is ever expanded and nothing
// external is loaded: a document that declares entities is refused as invalid.
DeviceDescription parse_device_description(const std::string& body);
