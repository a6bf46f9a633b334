#pragma once

#include <string>
#include <vector>

// Why the passwords of a run were not kept, in words a user understands.
enum class PasswordLoss {
    NotUnlocked, // the user dismissed the desktop's prompt for the keyring
    NoAnswer,    // the keyring did not answer before the program had to end
    Failed,      // anything else, with the store's own reason
};

// "The desktop's keyring was not unlocked, so the passwords of Gate and Yard
// were not kept". `cameras` are the names the user knows them by; `reason`
// is told only for a failure of another kind, and never carries a password.
std::string passwords_not_kept_text(PasswordLoss loss, const std::vector<std::string>& cameras,
                                    const std::string& reason = {});

// "Gate", "Gate and Yard", "Gate, Yard and Door".
std::string names_in_words(const std::vector<std::string>& names);
