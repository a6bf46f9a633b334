#pragma once

#include "core/cameraconfig.h"

#include <functional>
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
    // reason, when the store could not be brought in line. A store that
    // works in the background returns true at once and tells the outcome to
    // its outcome handler.
    virtual bool store(const std::vector<const CameraConfig*>& records, std::string* error) = 0;

    // Called with the outcome of each background store, in the store's own
    // thread: true, or false with the reason.
    using OutcomeHandler = std::function<void(bool stored, const std::string& error)>;
    virtual void set_outcome_handler(OutcomeHandler handler) { (void)handler; }
    // Whether a background store has not told its outcome yet.
    virtual bool pending() const { return false; }
    // Whether store() works in the background and tells its outcome to the
    // outcome handler (for the newest passwords handed to it, always once).
    virtual bool tells_outcome() const { return false; }
    // Gives up the background store under way (a prompt of the desktop's
    // still open is dismissed); its outcome is told as a failure.
    virtual void give_up() {}

    // Reads every password in the background, letting the desktop ask the
    // user to unlock the keyring; `found` is called in the store's own thread
    // with them, or with false where they could not be read.
    using ReadHandler = std::function<void(bool read, const std::map<Key, std::string>& found)>;
    virtual void read_unlocking(ReadHandler found) { found(false, {}); }

    // The reason complete() tells for a keyring that is locked.
    static constexpr const char* LOCKED = "the secret store is locked";
    // The reason a store tells when the desktop asked the user to unlock
    // (or create) the keyring and the user said no.
    static constexpr const char* NOT_UNLOCKED = "the desktop's keyring was not unlocked";

    static Key key_of(const CameraConfig& record);

    // The passwords the store must hold for these records, by key.
    static std::map<Key, std::string> wanted(const std::vector<const CameraConfig*>& records);
};
