/*
 * Builds the value of the Authorization header that signs an RTSP request. The constructor reads
 * the server's challenges once and settles on one scheme, keeping the realm, nonce and opaque of a
 * digest; header() then computes a value for one method and URI. A digest value belongs to that
 * one request: its hash covers the method and the URI, and with qop each call moves the nonce
 * count on. Challenge parsing and hex MD5 are helpers local to this file.
 */
#include "stream/rtspauthorization.h"

#include <cstdio>
#include <random>
#include <strings.h>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

namespace
{

// Lower-case hex with the high half of each byte first: a digest byte 0x3f becomes "3f", and the
// whole is 32 characters. The case matters, since header() hashes these strings again.
std::string md5_hex(const std::string& text)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(text.data()), int(text.size()));
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t byte : digest) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

// The value of `name` in a challenge's comma-separated parameters, quoted
// or not.
std::string parameter(const std::string& challenge, const std::string& name)
{
    // Parameters start after the scheme word. A challenge without a space has none: npos skips the
    // loop.
    std::size_t at = challenge.find(' ');
    while (at != std::string::npos && at < challenge.size()) {
        while (at < challenge.size() && (challenge[at] == ' ' || challenge[at] == ','))
            ++at;
        const auto equals = challenge.find('=', at);
        if (equals == std::string::npos)
            return {};
        std::string key = challenge.substr(at, equals - at);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value;
        at = equals + 1;
        while (at < challenge.size() && challenge[at] == ' ')
            ++at;
        if (at < challenge.size() && challenge[at] == '"') {
            ++at;
            while (at < challenge.size() && challenge[at] != '"') {
                // A backslash is dropped and the character after it kept, so an escaped quote does
                // not end the value.
                if (challenge[at] == '\\' && at + 1 < challenge.size())
                    ++at;
                value.push_back(challenge[at++]);
            }
            ++at;
        } else {
            const auto end = challenge.find(',', at);
            value = challenge.substr(at, end == std::string::npos ? std::string::npos : end - at);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            at = end;
        }
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
        // On to the comma that ends this parameter. Commas inside quotes were passed above, so
        // qop="auth,auth-int" is read as one value.
        if (at != std::string::npos)
            at = challenge.find(',', at);
    }
    return {};
}

bool starts_with_word(const std::string& text, const char* word)
{
    const std::size_t length = std::char_traits<char>::length(word);
    return text.size() >= length && strncasecmp(text.c_str(), word, length) == 0 &&
           (text.size() == length || text[length] == ' ');
}

} // namespace

RtspAuthorization::RtspAuthorization(const std::vector<std::string>& challenges, std::string user,
                                     std::string password)
    : _user(std::move(user)), _password(std::move(password))
{
    for (const std::string& challenge : challenges) {
        if (starts_with_word(challenge, "Digest")) {
            const std::string algorithm = parameter(challenge, "algorithm");
            // A digest of another algorithm is passed over, so that a later challenge can still be
            // chosen. A missing algorithm counts as MD5.
            if (!algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0)
                continue;
            _scheme = Scheme::Digest;
            _realm = parameter(challenge, "realm");
            _nonce = parameter(challenge, "nonce");
            _opaque = parameter(challenge, "opaque");
            const std::string qop = parameter(challenge, "qop");
            _qop_auth = qop.find("auth") != std::string::npos;
            return;
        }
        // No return here, unlike the digest: a digest later in the list still replaces basic.
        if (starts_with_word(challenge, "Basic"))
            _scheme = Scheme::Basic;
    }
}

std::string RtspAuthorization::header(const std::string& method, const std::string& uri)
{
    if (_scheme == Scheme::Basic) {
        const std::string pair = _user + ":" + _password;
        // AV_BASE64_SIZE counts the terminating zero: a pair of 5 bytes gives 9, of which 8 are
        // text. The resize below cuts that zero off.
        std::string encoded(AV_BASE64_SIZE(pair.size()), '\0');
        av_base64_encode(encoded.data(), int(encoded.size()),
                         reinterpret_cast<const std::uint8_t*>(pair.data()), int(pair.size()));
        encoded.resize(encoded.find('\0'));
        return "Basic " + encoded;
    }
    if (_scheme != Scheme::Digest)
        return {};
    const std::string ha1 = md5_hex(_user + ":" + _realm + ":" + _password);
    const std::string ha2 = md5_hex(method + ":" + uri);
    std::string value = "Digest username=\"" + _user + "\", realm=\"" + _realm + "\", nonce=\"" +
                        _nonce + "\", uri=\"" + uri + "\"";
    if (_qop_auth) {
        char count[9];
        // Counted up before use, so the first signed request carries 00000001. The hash and the nc
        // field must hold the same eight digits.
        std::snprintf(count, sizeof count, "%08x", ++_count);
        std::random_device random;
        char cnonce[17];
        std::snprintf(cnonce, sizeof cnonce, "%08x%08x", random(), random());
        const std::string response =
            md5_hex(ha1 + ":" + _nonce + ":" + count + ":" + cnonce + ":auth:" + ha2);
        value += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + cnonce +
                 "\", response=\"" + response + "\"";
    } else {
        value += ", response=\"" + md5_hex(ha1 + ":" + _nonce + ":" + ha2) + "\"";
    }
    if (!_opaque.empty())
        value += ", opaque=\"" + _opaque + "\"";
    return value + ", algorithm=MD5";
}
