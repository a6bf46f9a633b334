#pragma once

#include "core/passwordstore.h"

#include <chrono>
#include <functional>
#include <optional>

typedef struct _GCancellable GCancellable;

// Camera passwords in the desktop's secret store (freedesktop Secret Service,
// through libsecret), one item per key in the default collection. No call
// holds the caller longer than the deadline: a store that does not answer in
// time counts as unavailable. A locked store counts as unavailable too, never
// as one that holds no password.
class SecretPasswordStore : public PasswordStore
{
public:
    static constexpr const char* SCHEMA_NAME = "org.velmora.CameraPassword";

    explicit SecretPasswordStore(std::chrono::milliseconds deadline = std::chrono::seconds(5));

    bool complete(CameraConfig& element, std::string* error) override;
    bool store(const std::vector<const CameraConfig*>& records, std::string* error) override;

private:
    // Every item of this program's schema, by key; none when the store cannot
    // be read in full.
    std::optional<std::map<Key, std::string>> read_all(GCancellable* cancellable,
                                                       std::string* error);
    bool run_with_deadline(const std::function<bool(GCancellable*)>& work);

    std::chrono::milliseconds _deadline;
    // The items read for the load, so that it asks the store once.
    std::optional<std::map<Key, std::string>> _loaded;
    std::string _load_error;
    bool _load_tried = false;
};
