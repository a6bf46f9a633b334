// Credential stripping: the input is a URL, a NUL byte, then a log text.
// Whatever the text, the URL's password never survives in it.
#include "stream/credentials.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const std::string url = input.substr(0, split);
    const std::string text = split == std::string::npos ? std::string() : input.substr(split + 1);
    const std::string stripped = strip_credentials(text, url);
    // A URL of build_url's form: the password between the first ':' after
    // "://" and the last '@'.
    const auto scheme = url.find("://");
    const auto at = url.rfind('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme + 3) {
        const std::string credentials = url.substr(scheme + 3, at - scheme - 3);
        const auto colon = credentials.find(':');
        if (colon != std::string::npos) {
            const std::string password = credentials.substr(colon + 1);
            // Letters and digits only: a password of URL punctuation can be
            // formed anew where the other removals join the text's pieces.
            const bool plain = std::all_of(password.begin(), password.end(),
                                           [](unsigned char c) { return std::isalnum(c) != 0; });
            if (plain && password.size() >= 4 && stripped.find(password) != std::string::npos)
                __builtin_trap();
        }
    }
    return 0;
}
