/*
 * Derives from the records what a password store has to hold, keyed so that cameras sharing ip,
 * port and user share one password.
 */
#include "core/passwordstore.h"

PasswordStore::Key PasswordStore::key_of(const CameraConfig& record)
{
    return {record_text(record, "ip", ""), std::to_string(record_port(record)),
            record_text(record, "user", "")};
}

std::map<PasswordStore::Key, std::string>
PasswordStore::wanted(const std::vector<const CameraConfig*>& records)
{
    std::map<Key, std::string> result;
    for (const CameraConfig* record : records) {
        // Records without a password get no entry, not an empty one.
        const std::string password = record_text(*record, "password", "");
        if (!password.empty())
            result[key_of(*record)] = password; // a later record replaces an earlier one
    }
    return result;
}
