#pragma once

#include "core/passwordstore.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

typedef struct _GCancellable GCancellable;

// Camera passwords in the desktop's secret store (freedesktop Secret Service,
// through libsecret), one item per key in the default collection.
//
// Storing runs in a thread of the store's own and never holds the caller: the
// desktop may ask the user first (to create the keyring of a new account, or
// to unlock it), and that prompt stays open for as long as the user needs.
// Only the latest passwords wanted are stored; the outcome goes to the outcome
// handler. Reading at start-up holds the caller at most the read deadline: a
// store that does not answer in time counts as unavailable, and so does a
// locked one, never as one that holds no password.
class SecretPasswordStore : public PasswordStore
{
public:
    static constexpr const char* SCHEMA_NAME = "org.velmora.CameraPassword";
    // How long the destructor lets a store under way finish before it gives up.
    static constexpr std::chrono::seconds FINISH_WAIT{10};

    explicit SecretPasswordStore(std::chrono::milliseconds deadline = std::chrono::seconds(5));

    // Whether the desktop has a session bus where its secret store can be.
    static bool session_bus_known();
    // Without a session bus, libdbus and GLib launch one of their own on the
    // program's behalf (with a keyring daemon that asks to create a keyring,
    // and an accessibility bus), and leave it running after the program:
    // an address that no library connects to keeps them from it. Call
    // before anything reaches for the bus.
    static void launch_no_session_bus();
    static constexpr const char* NO_SESSION_BUS = "disabled:";
    ~SecretPasswordStore() override;

    bool complete(CameraConfig& element, std::string* error) override;
    bool store(const std::vector<const CameraConfig*>& records, std::string* error) override;
    void set_outcome_handler(OutcomeHandler handler) override;
    bool pending() const override;
    bool tells_outcome() const override { return true; }
    void give_up() override;
    void read_unlocking(ReadHandler found) override;

private:
    // Every item of this program's schema, by key; none when the store cannot
    // be read in full. `unlock` lets the desktop ask the user to unlock.
    std::optional<std::map<Key, std::string>> read_all(GCancellable* cancellable, bool unlock,
                                                       std::string* error);
    bool run_with_deadline(const std::function<bool(GCancellable*)>& work);
    // Brings the store in line with `wanted`, removing no item under a key of
    // `kept`; the storing thread's work.
    bool bring_in_line(const std::map<Key, std::string>& wanted, const std::set<Key>& kept,
                       std::string* error);
    void storing_loop();

    std::chrono::milliseconds _deadline;
    // The items read for the load, so that it asks the store once.
    std::optional<std::map<Key, std::string>> _loaded;
    std::string _load_error;
    bool _load_tried = false;
    // Keys whose passwords the load could not read (the store was locked or
    // not there): unknown, not emptied.
    std::set<Key> _unknown;

    // The storing thread and what it is asked to do.
    mutable std::mutex _lock;
    std::condition_variable _wake;
    std::optional<std::map<Key, std::string>> _wanted; // waiting to be stored
    std::set<Key> _wanted_kept;
    ReadHandler _read_wanted; // a read that may unlock, waiting
    bool _storing = false;
    bool _quit = false;
    bool _given_up = false;
    OutcomeHandler _outcome;
    GCancellable* _cancel = nullptr;
    std::thread _storer;
};
