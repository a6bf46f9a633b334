#pragma once

#include <string>

// Removes the credentials part of `url` (everything between "://" and its last
// "@") from `text`, and any other "scheme://user:secret@" in it, so that no
// password reaches a message or a log line.
std::string strip_credentials(const std::string& text, const std::string& url = {});

// While a SecretScope lives, strip_credentials also removes the credentials of
// its URL from any text, so that log lines of a stream being opened are safe
// even where they do not show the whole URL.
class SecretScope
{
public:
    explicit SecretScope(const std::string& url);
    ~SecretScope();
    SecretScope(const SecretScope&) = delete;
    SecretScope& operator=(const SecretScope&) = delete;

private:
    std::string _credentials;
};
