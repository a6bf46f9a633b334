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
        // Some record's address held a user and password (in "ip" or
        // "url"): they were taken into the record's own members, which the
        // next save keeps in the secret store and out of the file.
        bool credentials_taken = false;
        // The passwords are in a keyring that is locked: read_passwords()
        // can have the desktop unlock it.
        bool passwords_locked = false;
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
        // The password store took the passwords in the background and tells
        // the outcome later.
        bool outcome_due = false;
    };

    // `passwords` may be null.
    CameraStore(const QString& list_file, std::unique_ptr<PasswordStore> passwords);

    Loaded load();
    Saved save(const std::vector<const CameraConfig*>& records);

    // Whether passwords handed to the store at a save are not stored yet.
    bool passwords_pending() const { return _passwords && _passwords->pending(); }
    // Reads the passwords, having the desktop unlock the keyring (in the
    // background; `found` is called in the password store's thread).
    void read_passwords(PasswordStore::ReadHandler found)
    {
        if (_passwords)
            _passwords->read_unlocking(std::move(found));
        else
            found(false, {});
    }
    void give_up_storing_passwords()
    {
        if (_passwords)
            _passwords->give_up();
    }
    // Called, in the password store's thread, with each outcome it tells.
    void on_passwords_stored(PasswordStore::OutcomeHandler handler)
    {
        if (_passwords)
            _passwords->set_outcome_handler(std::move(handler));
    }

    struct OutsideChange {
        // The file is not as this store last read or wrote it.
        bool changed = false;
        // Its records, each with its stored password, when it could be read.
        std::vector<CameraConfig> records;
        // Why the changed file could not be taken in (it is kept aside at the
        // next save, as at a load); empty when it could.
        std::string problem;
    };
    // Whether someone else changed the list file since this store last read
    // or wrote it, and what it now holds.
    OutsideChange outside_change();
    // The records as this store last read or wrote them.
    const std::vector<CameraConfig>& base() const { return _base; }

private:
    // Takes the file's elements in up to the first that is no camera (kept
    // as the unread tail); passwords completed.
    std::vector<CameraConfig> take_elements(CameraConfig& elements, std::string* password_problem,
                                            bool* credentials_taken = nullptr,
                                            bool* passwords_locked = nullptr);

    CameraListFile _list_file;
    std::unique_ptr<PasswordStore> _passwords;
    QByteArray _known; // the file's bytes as last read or written here
    bool _known_exists = false;
    std::vector<CameraConfig> _base;
};
