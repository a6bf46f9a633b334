#pragma once

#include "core/cameraconfig.h"
#include "core/cameralistfile.h"
#include "core/passwordstore.h"

#include <memory>
#include <string>
#include <vector>

// The camera list kept between runs: the records in the list file, their
// passwords in a password store (or in memory only when there is none).
// Loading prints why a list or an element could not be taken.
class CameraStore
{
public:
    struct Loaded {
        // The records taken in, in list order, each with its stored password.
        std::vector<CameraConfig> records;
        // Whether the whole list was taken in (not: no file, an unreadable
        // file, or an element that stopped the load).
        bool complete = false;
        // What the user is told when passwords could not be read; empty when
        // they could.
        std::string password_problem;
        // Why the list file could not be read at all; empty when it could.
        std::string list_problem;
    };

    // Where an unreadable list file is kept at the next save.
    QString kept_list_path() const { return _list_file.kept_original_path(); }
    const QString& list_path() const { return _list_file.path(); }

    struct Saved {
        bool written = false;
        // Why the list file could not be written.
        std::string error;
        // What the user is told when passwords could not be stored.
        std::string password_problem;
    };

    // `passwords` may be null.
    CameraStore(const QString& list_file, std::unique_ptr<PasswordStore> passwords);

    Loaded load();
    Saved save(const std::vector<const CameraConfig*>& records);

private:
    CameraListFile _list_file;
    std::unique_ptr<PasswordStore> _passwords;
};
