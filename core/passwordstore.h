#pragma once

#include "core/cameraconfig.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

// Where camera passwords live instead of the list file. The main window calls
// it while loading (to complete each element) and while saving (to file the
// passwords of every camera, in list order).
class PasswordStore
{
public:
    // The key of a stored password: "ip", "port" in decimal, and "user".
    using Key = std::tuple<std::string, std::string, std::string>;

    virtual ~PasswordStore() = default;

    // Gives an element whose "password" is present and empty the stored one.
    // False, with the reason, when the store could not be asked.
    virtual bool complete(CameraConfig& element, std::string* error) = 0;

    // Files every non-empty password (the last record wins for a shared key)
    // and drops the passwords that no record has any more. False, with the
    // reason, when the store could not be brought in line.
    virtual bool store(const std::vector<const CameraConfig*>& records, std::string* error) = 0;

    static Key key_of(const CameraConfig& record);

    // The passwords the store must hold for these records, by key.
    static std::map<Key, std::string> wanted(const std::vector<const CameraConfig*>& records);
};
