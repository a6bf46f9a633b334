#pragma once

#include <string>
#include <vector>

// Signs RTSP requests for a server that asked for a user and password
// (401 and its WWW-Authenticate headers). HTTP digest as RFC 7616 has it
// (MD5, SHA-256 and their -sess forms, qop=auth), the strongest that the
// server offers; basic only where it offers nothing else.
class RtspAuthorization
{
public:
    RtspAuthorization(std::string user, std::string password);
    // From the server's challenges at once (see take()).
    RtspAuthorization(const std::vector<std::string>& challenges, std::string user,
                      std::string password);

    // Takes the challenges of a 401: a new nonce (stale or not) replaces the
    // one before. False when none is one that this can answer; the signing
    // used until then stays.
    bool take(const std::vector<std::string>& challenges);
    bool valid() const { return _scheme != Scheme::None; }
    // The server asks for digest with integrity protection of the body
    // (qop=auth-int) alone, which this does not do.
    bool wants_integrity() const { return _wants_integrity; }
    // The last challenges taken said that only the nonce had expired.
    bool stale() const { return _stale; }
    // The Authorization header's value for one request.
    std::string header(const std::string& method, const std::string& uri);

private:
    enum class Scheme { None, Basic, Digest };

    Scheme _scheme = Scheme::None;
    std::string _user, _password;
    std::string _realm, _nonce, _opaque, _algorithm;
    bool _sha256 = false;
    bool _session = false; // the -sess form
    bool _qop_auth = false;
    bool _userhash = false;
    bool _stale = false;
    bool _wants_integrity = false;
    std::string _cnonce; // the client's nonce for the server's nonce
    unsigned _count = 0; // requests signed with this nonce
};
