/*
 * Puts together the sentence that tells the user which cameras' passwords were lost and why, with
 * singular or plural chosen by the number of names.
 */
#include "core/passwordsnotkept.h"

#include "core/passwordstore.h"

std::string names_in_words(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined by "and", those before it by a comma: with three names, i = 1
        // gives ", " and i = 2 gives " and ".
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

std::string passwords_not_kept_text(PasswordLoss loss, const std::vector<std::string>& cameras,
                                    const std::string& reason)
{
    const std::string whose =
        (cameras.size() == 1 ? "the password of " : "the passwords of ") + names_in_words(cameras);
    switch (loss) {
    case PasswordLoss::NotUnlocked:
        return "The desktop's keyring was not unlocked, so " + whose +
               (cameras.size() == 1 ? " was" : " were") + " not kept";
    case PasswordLoss::NoAnswer:
        return "The desktop's keyring did not answer in time, so " + whose +
               (cameras.size() == 1 ? " was" : " were") + " not kept";
    // Leaves the switch for the general sentence below, the one that uses the reason, in brackets
    // when there is one.
    case PasswordLoss::Failed:
        break;
    }
    return "The desktop's secret store could not keep " + whose +
           (reason.empty() ? std::string() : " (" + reason + ")");
}
