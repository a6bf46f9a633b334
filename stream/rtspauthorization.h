#pragma once

#include <string>
#include <vector>

// Signs RTSP requests for a server that asked for a user and password
// (401 and its WWW-Authenticate headers): HTTP digest (MD5) where the server
// offers it, basic otherwise.
class RtspAuthorization
{
public:
    // From the server's challenges. Invalid when none is one it knows.
    RtspAuthorization(const std::vector<std::string>& challenges, std::string user,
                      std::string password);

    bool valid() const { return _scheme != Scheme::None; }
    // The Authorization header's value for one request.
    std::string header(const std::string& method, const std::string& uri);

private:
    enum class Scheme { None, Basic, Digest };

    Scheme _scheme = Scheme::None;
    std::string _user, _password;
    std::string _realm, _nonce, _opaque;
    bool _qop_auth = false;
    unsigned _count = 0; // requests signed with this nonce
};
