/*
 * Answers RTSP authentication challenges with Basic or Digest credentials. take() picks one
 * challenge and stores its parameters, and header() builds the credentials for one method and URI
 * from what was stored. Both share the nonce, the client nonce and the request count: header()
 * advances the count, and take() starts it again when the server's nonce changes.
 */
#include "rtsp/rtspauthorization.h"

#include <cstdio>
#include <random>
#include <strings.h>

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace
{

std::string hex(const std::uint8_t* digest, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 15]);
    }
    return text;
}

std::string md5_hex(const std::string& text)
{
    std::uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const std::uint8_t*>(text.data()), int(text.size()));
    return hex(digest, sizeof digest);
}

std::string sha256_hex(const std::string& text)
{
    std::uint8_t digest[32];
    AVSHA* sha = av_sha_alloc();
    // An allocation failure gives an empty string instead of a digest.
    if (!sha)
        return {};
    av_sha_init(sha, 256);
    av_sha_update(sha, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    av_sha_final(sha, digest);
    av_free(sha);
    return hex(digest, sizeof digest);
}

// The value of `name` in a challenge's comma-separated parameters, quoted
// or not.
std::string parameter(const std::string& challenge, const std::string& name)
{
    // Starts behind the scheme word; a challenge without a space has no parameters.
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
        // Quoted text is read up to its closing quote, so the comma in qop="auth,auth-int" does
        // not end the value. A backslash is dropped and the character after it kept.
        if (at < challenge.size() && challenge[at] == '"') {
            ++at;
            while (at < challenge.size() && challenge[at] != '"') {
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
        if (at != std::string::npos)
            at = challenge.find(',', at);
    }
    return {};
}

// The word must end at a space or the text's end, so "Basically" is not "Basic"; case does not
// matter.
bool starts_with_word(const std::string& text, const char* word)
{
    const std::size_t length = std::char_traits<char>::length(word);
    return text.size() >= length && strncasecmp(text.c_str(), word, length) == 0 &&
           (text.size() == length || text[length] == ' ');
}

// Whole items are compared, with blanks trimmed: "auth-int" alone does not count as "auth".
bool has_token(const std::string& list, const char* token)
{
    std::size_t at = 0;
    while (at <= list.size()) {
        auto end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        std::string item = list.substr(at, end - at);
        const auto first = item.find_first_not_of(" \t");
        const auto last = item.find_last_not_of(" \t");
        if (first != std::string::npos &&
            strcasecmp(item.substr(first, last - first + 1).c_str(), token) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// A quoted-string's content: quotes and backslashes escaped.
std::string quoted(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// How strong a digest algorithm is; 0 for one this does not know.
int strength(const std::string& algorithm)
{
    // A challenge without an algorithm means MD5.
    if (algorithm.empty() || strcasecmp(algorithm.c_str(), "MD5") == 0 ||
        strcasecmp(algorithm.c_str(), "MD5-sess") == 0)
        return 1;
    if (strcasecmp(algorithm.c_str(), "SHA-256") == 0 ||
        strcasecmp(algorithm.c_str(), "SHA-256-sess") == 0)
        return 2;
    return 0;
}

} // namespace

RtspAuthorization::RtspAuthorization(std::string user, std::string password)
    : _user(std::move(user)), _password(std::move(password))
{
}

RtspAuthorization::RtspAuthorization(const std::vector<std::string>& challenges, std::string user,
                                     std::string password)
    : RtspAuthorization(std::move(user), std::move(password))
{
    take(challenges);
}

// Prefers a usable Digest challenge to Basic wherever it stands in the list, and SHA-256 to MD5.
// Returns false when neither kind is usable; the scheme and nonce from an earlier call then stay
// as they were.
bool RtspAuthorization::take(const std::vector<std::string>& challenges)
{
    const std::string* best = nullptr;
    int best_strength = 0;
    bool basic = false;
    bool integrity_only = false;
    for (const std::string& challenge : challenges) {
        if (starts_with_word(challenge, "Basic")) {
            basic = true;
            continue;
        }
        if (!starts_with_word(challenge, "Digest"))
            continue;
        const int rank = strength(parameter(challenge, "algorithm"));
        if (rank == 0)
            continue;
        const std::string qop = parameter(challenge, "qop");
        // header() can only answer qop "auth" or no qop at all, so a challenge offering nothing
        // else is passed over.
        if (!qop.empty() && !has_token(qop, "auth")) {
            integrity_only = integrity_only || has_token(qop, "auth-int");
            continue;
        }
        // Strictly greater, so the first of equally strong challenges wins.
        if (rank > best_strength) {
            best = &challenge;
            best_strength = rank;
        }
    }
    _wants_integrity = !best && !basic && integrity_only;
    if (best) {
        const std::string& challenge = *best;
        _scheme = Scheme::Digest;
        _realm = parameter(challenge, "realm");
        const std::string nonce = parameter(challenge, "nonce");
        // The count belongs to one nonce: a new one starts it at 0 and empties the client nonce,
        // which makes header() draw another. The same nonce again continues the count.
        if (nonce != _nonce) {
            _count = 0;
            _cnonce.clear();
        }
        _nonce = nonce;
        _opaque = parameter(challenge, "opaque");
        _algorithm = parameter(challenge, "algorithm");
        _sha256 = best_strength == 2;
        // The length test keeps the pointer inside the string; "MD5-sess" has 8 characters and is
        // compared from the fourth.
        _session = _algorithm.size() > 5 &&
                   strcasecmp(_algorithm.c_str() + _algorithm.size() - 5, "-sess") == 0;
        // The loop passed only an absent qop or one that lists auth, so non-empty is enough here.
        _qop_auth = !parameter(challenge, "qop").empty();
        _userhash = strcasecmp(parameter(challenge, "userhash").c_str(), "true") == 0;
        _stale = strcasecmp(parameter(challenge, "stale").c_str(), "true") == 0;
        return true;
    }
    _stale = false;
    if (basic) {
        _scheme = Scheme::Basic;
        return true;
    }
    return false;
}

std::string RtspAuthorization::header(const std::string& method, const std::string& uri)
{
    if (_scheme == Scheme::Basic) {
        const std::string pair = _user + ":" + _password;
        std::string encoded(AV_BASE64_SIZE(pair.size()), '\0');
        av_base64_encode(encoded.data(), int(encoded.size()),
                         reinterpret_cast<const std::uint8_t*>(pair.data()), int(pair.size()));
        // The size macro counts the terminating zero, which is cut off here: 3 bytes of input take
        // 5 in the buffer and leave 4 characters.
        encoded.resize(encoded.find('\0'));
        return "Basic " + encoded;
    }
    if (_scheme != Scheme::Digest)
        return {};
    const auto hash = [this](const std::string& text) {
        return _sha256 ? sha256_hex(text) : md5_hex(text);
    };
    if (_cnonce.empty() && (_qop_auth || _session)) {
        // One client nonce for each of the server's: the -sess key is made
        // with it once, and the count tells the requests apart.
        std::random_device random;
        char cnonce[17];
        std::snprintf(cnonce, sizeof cnonce, "%08x%08x", random(), random());
        _cnonce = cnonce;
    }
    std::string ha1 = hash(_user + ":" + _realm + ":" + _password);
    // A -sess key mixes in both nonces, so the client nonce must exist by now even without qop.
    if (_session)
        ha1 = hash(ha1 + ":" + _nonce + ":" + _cnonce);
    const std::string ha2 = hash(method + ":" + uri);
    // The hashes take user, realm and URI unescaped; only the header's text gets quoted().
    const std::string user = _userhash ? hash(_user + ":" + _realm) : quoted(_user);
    std::string value = "Digest username=\"" + user + "\", realm=\"" + quoted(_realm) +
                        "\", nonce=\"" + quoted(_nonce) + "\", uri=\"" + quoted(uri) + "\"";
    if (_qop_auth) {
        char count[9];
        // Incremented before use, so the first request under a nonce sends 00000001, and the same
        // text goes into the hash and nc.
        std::snprintf(count, sizeof count, "%08x", ++_count);
        const std::string response =
            hash(ha1 + ":" + _nonce + ":" + count + ":" + _cnonce + ":auth:" + ha2);
        value += ", qop=auth, nc=" + std::string(count) + ", cnonce=\"" + _cnonce +
                 "\", response=\"" + response + "\"";
    } else {
        // Without qop the response leaves out the count and client nonce, yet a -sess key was made
        // with the latter, so the server has to be told it.
        if (_session)
            value += ", cnonce=\"" + _cnonce + "\"";
        value += ", response=\"" + hash(ha1 + ":" + _nonce + ":" + ha2) + "\"";
    }
    if (!_opaque.empty())
        value += ", opaque=\"" + quoted(_opaque) + "\"";
    if (_userhash)
        value += ", userhash=true";
    // An absent algorithm is spelled out as MD5, the hash used for it.
    return value + ", algorithm=" + (_algorithm.empty() ? std::string("MD5") : _algorithm);
}
