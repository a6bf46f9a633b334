#pragma once

#include "cameraconfig.h"

#include <vector>

// Where camera passwords live instead of the list file. The main window calls
// it while loading (to complete each element) and while saving (to file the
// passwords of every camera, in list order).
class PasswordStore
{
public:
    virtual ~PasswordStore() = default;

    // Gives an element whose "password" is present and empty the stored one.
    virtual void complete(CameraConfig& element) = 0;

    // Files every non-empty password (the last record wins for a shared key)
    // and drops the passwords that no record has any more.
    virtual void store(const std::vector<const CameraConfig*>& records) = 0;
};
