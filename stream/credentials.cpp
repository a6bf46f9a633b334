#include "stream/credentials.h"

#include <mutex>
#include <regex>
#include <unordered_map>

namespace
{

// The "user:password@" part of a URL as build_url makes it. The path may hold
// an "@" too; cutting at the last one then hides more than needed, never less.
std::string credentials_part(const std::string& url)
{
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string::npos)
        return {};
    const auto at = url.rfind('@');
    if (at == std::string::npos || at < scheme_end + 3)
        return {};
    return url.substr(scheme_end + 3, at - (scheme_end + 3) + 1);
}

void erase_all(std::string& text, const std::string& part)
{
    if (part.empty())
        return;
    for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos))
        text.erase(pos, part.size());
}

void erase_credentials(std::string& text, const std::string& credentials)
{
    erase_all(text, credentials);
    // The password alone, in case a library printed it apart from the URL.
    if (const auto colon = credentials.find(':'); colon != std::string::npos) {
        const std::string password = credentials.substr(colon + 1, credentials.size() - colon - 2);
        static const std::string mask = "***";
        // The search goes on after the mask, which may itself hold the password ("*").
        if (!password.empty())
            for (auto pos = text.find(password); pos != std::string::npos;
                 pos = text.find(password, pos + mask.size()))
                text.replace(pos, password.size(), mask);
    }
}

std::mutex secrets_lock;
std::unordered_map<std::string, int> live_secrets; // credentials part -> scopes holding it

} // namespace

SecretScope::SecretScope(const std::string& url) : _credentials(credentials_part(url))
{
    if (_credentials.empty())
        return;
    std::lock_guard<std::mutex> guard(secrets_lock);
    ++live_secrets[_credentials];
}

SecretScope::~SecretScope()
{
    if (_credentials.empty())
        return;
    std::lock_guard<std::mutex> guard(secrets_lock);
    if (--live_secrets[_credentials] == 0)
        live_secrets.erase(_credentials);
}

std::string strip_credentials(const std::string& text, const std::string& url)
{
    std::string result = text;
    erase_credentials(result, credentials_part(url));
    {
        std::lock_guard<std::mutex> guard(secrets_lock);
        for (const auto& secret : live_secrets)
            erase_credentials(result, secret.first);
    }
    static const std::regex other_credentials(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/\s@]*@)");
    return std::regex_replace(result, other_credentials, "$1");
}
