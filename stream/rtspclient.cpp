/*
 * Plays an RTSP stream over a TCP connection on which requests, answers and media packets share
 * the socket. open() connects and goes through OPTIONS, DESCRIBE, SETUP and PLAY in that order.
 * receive() appends bytes to _input, and take_input() takes them apart: packets go to the
 * depacketizer, the awaited answer to the caller. read() drives the same pair to hand out access
 * units and keeps the session alive on the way; the destructor says goodbye to the server. Waits
 * on the socket are cut into short steps towards a deadline.
 */
#include "stream/rtspclient.h"

#include "core/cameraconfig.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The step of every wait: a stop is seen within it.
constexpr int STEP_MS = 50;
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
constexpr int DEFAULT_PORT = 554;

using Clock = std::chrono::steady_clock;

// The time for one poll, from 0 to STEP_MS: with 200 ms left it gives 50, with 20 left 20, and 0
// once the deadline has passed. Callers loop and check the deadline themselves, as a poll that
// ends early doesn't mean that time is up.
int ms_until(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, STEP_MS));
}

struct UrlParts {
    std::string user, password, host, port, rest; // rest: "/path?query"
    bool valid = false;
};

UrlParts split_url(const std::string& url)
{
    UrlParts parts;
    if (url.size() < 7 || strncasecmp(url.c_str(), "rtsp://", 7) != 0)
        return parts;
    const std::string after = url.substr(7);
    const auto slash = after.find('/');
    std::string authority = after.substr(0, slash);
    parts.rest = slash == std::string::npos ? "/" : after.substr(slash);
    // The last '@' ends the credentials and the first ':' in them ends the user, so a password may
    // hold both characters. Decoding comes after the split, or an encoded separator would be taken
    // for a real one.
    const auto at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string credentials = authority.substr(0, at);
        authority.erase(0, at + 1);
        const auto colon = credentials.find(':');
        parts.user = percent_decode(credentials.substr(0, colon));
        if (colon != std::string::npos)
            parts.password = percent_decode(credentials.substr(colon + 1));
    }
    std::string host = authority;
    std::string port = std::to_string(DEFAULT_PORT);
    // An IPv6 address stands in brackets because it has colons of its own: "[::1]:8554" gives the
    // host "::1" and the port 8554. The brackets are taken off here for the name lookup, and
    // open() puts them back into the URL.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos)
            return parts;
        if (close + 1 < host.size()) {
            if (host[close + 1] != ':')
                return parts;
            port = host.substr(close + 2);
        }
        host = host.substr(1, close - 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        port = host.substr(colon + 1);
        host.erase(colon);
    }
    if (host.empty() || port.empty() ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return parts;
    parts.host = host;
    parts.port = port;
    parts.valid = true;
    return parts;
}

// The same causes as the library's own errors.
OpenFailure failure_of_errno(int error)
{
    return classify_open_error(AVERROR(error), {});
}

// "id;timeout=30" -> the id and the time-out, when given.
std::string session_id(const std::string& header, std::chrono::seconds& timeout)
{
    const auto semicolon = header.find(';');
    const auto at = header.find("timeout=");
    if (at != std::string::npos) {
        // The 8 is the length of "timeout=". A value that is zero or not a number leaves the
        // caller's time-out as it was.
        const long seconds = std::strtol(header.c_str() + at + 8, nullptr, 10);
        if (seconds > 0)
            timeout = std::chrono::seconds(seconds);
    }
    return header.substr(0, semicolon);
}

} // namespace

RtspClient::RtspClient(const std::atomic<bool>& running, const std::string& user_agent)
    : _running(running), _user_agent(user_agent)
{
}

// Three outcomes: a client that is playing; a failure, with its cause; or `handled` false, when
// this client can't serve the stream and the caller has to go another way. The client is owned
// locally until PLAY has succeeded, so each early return destroys it, which closes the socket and,
// once SETUP is done, ends the session too.
RtspClient::Opening RtspClient::open(const std::string& url, const std::atomic<bool>& running,
                                     Clock::time_point deadline, const std::string& user_agent,
                                     int close_timeout_ms)
{
    Opening result;
    const UrlParts parts = split_url(url);
    if (!parts.valid) {
        result.handled = false;
        return result;
    }
    std::unique_ptr<RtspClient> client(new RtspClient(running, user_agent));
    client->_close_timeout_ms = close_timeout_ms;
    client->_host = parts.host;
    client->_port = parts.port;
    client->_user = parts.user;
    client->_password = parts.password;
    const bool bracketed = parts.host.find(':') != std::string::npos;
    // The URL for the request lines is put together again without user and password, which go to
    // the server only through the Authorization header. The port is written out even when it is
    // the default.
    client->_url = "rtsp://" + (bracketed ? "[" + parts.host + "]" : parts.host) + ":" +
                   parts.port + parts.rest;

    result.failure = client->connect(deadline);
    if (result.failure != OpenFailure::None)
        return result;

    OpenFailure failure = OpenFailure::None;
    const auto options = client->request("OPTIONS", client->_url, {}, deadline, failure);
    if (!options) {
        result.failure = failure;
        return result;
    }
    // The status of OPTIONS isn't checked: the answer only tells which request keep_alive() can
    // use. If the server asked for a signature here, the later requests are signed from the start.
    const std::string methods = options->header("Public");
    client->_get_parameter = methods.find("GET_PARAMETER") != std::string::npos;

    auto described =
        client->request("DESCRIBE", client->_url, "Accept: application/sdp\r\n", deadline, failure);
    if (!described) {
        result.failure = failure;
        return result;
    }
    // request() has already tried with a signature where it could, so a 401 here is final.
    if (described->status == 401 || described->status == 403) {
        result.failure = OpenFailure::Unauthorized;
        return result;
    }
    if (described->status == 404) {
        result.failure = OpenFailure::NotFound;
        return result;
    }
    if (described->status != 200) {
        result.handled = false; // a redirect, a server error: told the usual way
        return result;
    }
    client->_description = SessionDescription::parse(described->body);
    const SessionDescription& description = client->_description;
    if (description.codec != SessionDescription::Codec::H264 &&
        description.codec != SessionDescription::Codec::H265) {
        result.handled = false;
        return result;
    }
    // The base against which the track's control address is resolved: Content-Base, then
    // Content-Location, then the URL asked for. It also serves later as the address for
    // GET_PARAMETER and TEARDOWN.
    client->_base = described->header("Content-Base");
    if (client->_base.empty())
        client->_base = described->header("Content-Location");
    if (client->_base.empty())
        client->_base = client->_url;

    const auto setup =
        client->request("SETUP", resolve_control(client->_base, description.control),
                        "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", deadline, failure);
    if (!setup) {
        result.failure = failure;
        return result;
    }
    if (setup->status != 200) {
        result.handled = false; // TCP refused (461): the other transports are tried elsewhere
        return result;
    }
    client->_session = session_id(setup->header("Session"), client->_session_timeout);
    client->_in_session = true; // the goodbye is owed from here on, whatever follows
    const std::string transport = setup->header("Transport");
    // The server may choose other channels than those asked for: "interleaved=2-3" gives 2, the
    // first of the pair, which carries RTP. The 12 is the length of "interleaved=". An answer that
    // names TCP but no channels leaves _rtp_channel as it was.
    if (const auto at = transport.find("interleaved="); at != std::string::npos)
        client->_rtp_channel = std::atoi(transport.c_str() + at + 12);
    else if (transport.find("TCP") == std::string::npos) {
        result.handled = false; // it answered with another transport
        return result;
    }
    // Must exist before PLAY is sent: the first packets can arrive ahead of PLAY's answer, and
    // take_input() drops packets while there is no depacketizer.
    client->_depacketizer = std::make_unique<RtpDepacketizer>(
        description.codec == SessionDescription::Codec::H264 ? RtpDepacketizer::Codec::H264
                                                             : RtpDepacketizer::Codec::H265);
    client->_depacketizer->set_payload_type(description.payload_type);

    // PLAY addresses the whole session, not the one track. With no session control, or "*", that
    // is the base itself.
    const std::string play_uri =
        description.session_control.empty() || description.session_control == "*"
            ? client->_base
            : resolve_control(client->_base, description.session_control);
    const auto played =
        client->request("PLAY", play_uri, "Range: npt=0.000-\r\n", deadline, failure);
    if (!played) {
        result.failure = failure;
        return result;
    }
    if (played->status != 200) {
        result.failure = played->status == 401 || played->status == 403 ? OpenFailure::Unauthorized
                         : played->status == 404                        ? OpenFailure::NotFound
                                                                        : OpenFailure::Other;
        return result;
    }
    // The session's time-out is counted from here; without this the first read() would measure
    // from an unset moment.
    client->_last_keep_alive = Clock::now();
    result.client = std::move(client);
    return result;
}

// Says goodbye only if SETUP succeeded and the connection still stands. The request is written out
// here instead of through request(), whose waits end as soon as the stop flag falls, which is
// often why the client is being destroyed. One deadline of _close_timeout_ms covers both sending
// and waiting.
RtspClient::~RtspClient()
{
    if (_fd >= 0 && _in_session && !_closed) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(_close_timeout_ms);
        std::string text = "TEARDOWN " + _base + " RTSP/1.0\r\nCSeq: " + std::to_string(++_cseq) +
                           "\r\nUser-Agent: " + _user_agent + "\r\nSession: " + _session + "\r\n";
        if (_authorization)
            text += "Authorization: " + _authorization->header("TEARDOWN", _base) + "\r\n";
        text += "\r\n";
        // The answer is awaited so that the server has taken the request
        // before the connection closes; the stop flag is not honoured here.
        if (send(text, deadline)) {
            std::optional<RtspResponse> answer;
            // Input already received is looked through first, then more is read. Packets still
            // under way are taken in as well, since the answer comes behind them.
            while (!answer && take_input(_cseq, answer) &&
                   receive(deadline, false) == Wait::Ready) {
            }
        }
    }
    disconnect();
}

// Tries the host's addresses in turn until one accepts, all under the same deadline. If none does,
// the cause told is that of the last one tried. On success _fd is open and non-blocking, which
// send() and receive() rely on.
OpenFailure RtspClient::connect(Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked_up = getaddrinfo(_host.c_str(), _port.c_str(), &hints, &found);
    if (looked_up != 0)
        return looked_up == EAI_SYSTEM ? OpenFailure::Other : OpenFailure::UnknownHost;
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, freeaddrinfo);

    OpenFailure failure = OpenFailure::Other;
    for (const addrinfo* address = found; address; address = address->ai_next) {
        const int fd =
            socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                   address->ai_protocol);
        if (fd < 0)
            continue;
        // Stored before the outcome is known, so that the early returns below leave the socket to
        // the destructor to close.
        _fd = fd;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
            break;
        if (errno != EINPROGRESS) {
            failure = failure_of_errno(errno);
            disconnect();
            continue;
        }
        pollfd waiting{fd, POLLOUT, 0};
        int ready = 0;
        while (ready == 0) {
            if (!_running)
                return OpenFailure::TimedOut;
            if (Clock::now() >= deadline)
                return OpenFailure::TimedOut;
            ready = poll(&waiting, 1, ms_until(deadline));
            if (ready < 0 && errno == EINTR)
                ready = 0;
        }
        int error = 0;
        socklen_t length = sizeof error;
        // A writable socket only means that the attempt is over, not that it succeeded; SO_ERROR
        // holds the result, 0 for a connection.
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (error == 0)
            break;
        failure = failure_of_errno(error);
        disconnect();
    }
    if (_fd < 0)
        return failure;
    const int on = 1;
    // Requests are small and each one waits for its answer, so they go out at once instead of
    // being held back to be joined with later data.
    setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return OpenFailure::None;
}

void RtspClient::disconnect()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

// Sends a request and waits for its own answer, whatever its status; nullopt means that none came,
// with the cause in `failure`. A stop is told as TimedOut, like a passed deadline. Packets that
// arrive meanwhile are not lost: take_input() passes them on.
std::optional<RtspResponse> RtspClient::request(const std::string& method, const std::string& uri,
                                                const std::string& extra,
                                                Clock::time_point deadline, OpenFailure& failure)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each attempt gets a number of its own, so that the answer to the unsigned request can't
        // be taken for that to the signed one.
        const int cseq = ++_cseq;
        std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                           "\r\nUser-Agent: " + _user_agent + "\r\n";
        if (!_session.empty())
            text += "Session: " + _session + "\r\n";
        if (_authorization)
            text += "Authorization: " + _authorization->header(method, uri) + "\r\n";
        text += extra + "\r\n";
        if (!send(text, deadline)) {
            failure =
                _running && Clock::now() < deadline ? OpenFailure::Other : OpenFailure::TimedOut;
            return std::nullopt;
        }
        std::optional<RtspResponse> answer;
        while (!answer) {
            // Looks at the input before waiting: the answer may have come in the same chunk as
            // earlier data, and then no more bytes might follow.
            if (!take_input(cseq, answer)) {
                failure = OpenFailure::Other;
                return std::nullopt;
            }
            if (answer)
                break;
            const Wait waited = receive(deadline);
            if (waited == Wait::Stopped || waited == Wait::TimedOut) {
                failure = OpenFailure::TimedOut;
                return std::nullopt;
            }
            if (waited == Wait::Failed) {
                failure = OpenFailure::Other;
                return std::nullopt;
            }
        }
        // A request without a user and password that the server wants
        // signed is sent once more, signed. A second 401 is the answer.
        if (answer->status == 401 && !_authorization && (!_user.empty() || !_password.empty())) {
            RtspAuthorization authorization(answer->all("WWW-Authenticate"), _user, _password);
            if (authorization.valid()) {
                // Kept for the life of the client, so later requests are signed at the first
                // attempt. It is also what stops a second round: the condition above asks for no
                // authorization yet.
                _authorization = std::move(authorization);
                if (strcasecmp(answer->header("Connection").c_str(), "close") == 0) {
                    // The server is closing this connection, so the signed request needs a new
                    // one. What is left of the old input must go, or its bytes would be read as
                    // the start of the new stream.
                    disconnect();
                    _closed = false;
                    _input.clear();
                    _consumed = 0;
                    failure = connect(deadline);
                    if (failure != OpenFailure::None)
                        return std::nullopt;
                }
                continue;
            }
        }
        return answer;
    }
    return std::nullopt; // not reached: the second attempt always answers
}

// Sends the whole text or returns false; the socket may take it in pieces. The stop flag isn't
// looked at, so the deadline alone limits the wait.
bool RtspClient::send(const std::string& text, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a connection closed by the server into an error return; without it
        // SIGPIPE would by default end the process.
        const ssize_t written = ::send(_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += std::size_t(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        pollfd waiting{_fd, POLLOUT, 0};
        poll(&waiting, 1, ms_until(deadline));
    }
    return true;
}

// Adds at most one chunk to _input, and waits only when nothing is there yet. Ready says that
// bytes came, not that a message is complete; take_input() finds that out.
RtspClient::Wait RtspClient::receive(Clock::time_point deadline, bool honour_stop)
{
    if (_fd < 0 || _closed)
        return Wait::Failed;
    for (;;) {
        if (honour_stop && !_running)
            return Wait::Stopped;
        char chunk[RECEIVE_CHUNK];
        const ssize_t got = ::recv(_fd, chunk, sizeof chunk, 0);
        if (got > 0) {
            // Used bytes are cut off only once they make up half of the buffer, so that the rest
            // isn't moved at every read: with 100 of 150 KB used, 50 KB move; with 40 used,
            // nothing does.
            if (_consumed > 0 && _consumed * 2 >= _input.size()) {
                _input.erase(0, _consumed);
                _consumed = 0;
            }
            _input.append(chunk, std::size_t(got));
            return Wait::Ready;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
            // An end or an error of the connection is remembered: later calls fail at once, and
            // the destructor sends no goodbye.
            _closed = true;
            return Wait::Failed;
        }
        if (Clock::now() >= deadline)
            return Wait::TimedOut;
        pollfd waiting{_fd, POLLIN, 0};
        poll(&waiting, 1, ms_until(deadline));
    }
}

// Works through the input from _consumed until the awaited answer is found or a message is
// incomplete, in which case its bytes stay for the next call. False means only that the text could
// not be parsed, after which the place of the next message is unknown.
bool RtspClient::take_input(int cseq, std::optional<RtspResponse>& answer)
{
    while (_consumed < _input.size()) {
        const char* at = _input.data() + _consumed;
        const std::size_t left = _input.size() - _consumed;
        if (at[0] == '$') {
            if (left < 4)
                return true;
            // A packet between the messages is '$', a channel byte, a length of two bytes with the
            // high one first, and the data: 0x05 0xDC is 1500, so 1504 bytes are used up. Channels
            // other than the RTP one are skipped whole.
            const std::size_t length = std::size_t(static_cast<unsigned char>(at[2])) << 8 |
                                       static_cast<unsigned char>(at[3]);
            if (left < 4 + length)
                return true;
            if (_depacketizer && static_cast<unsigned char>(at[1]) == _rtp_channel)
                _depacketizer->push(reinterpret_cast<const std::uint8_t*>(at + 4), length);
            _consumed += 4 + length;
            continue;
        }
        RtspResponse message;
        // Answers are few (one per request), so parsing a copy is cheap.
        const long taken = RtspResponse::parse(_input.substr(_consumed), message);
        if (taken < 0)
            return false;
        if (taken == 0)
            return true;
        _consumed += std::size_t(taken);
        if (message.status != 0 && std::atoi(message.header("CSeq").c_str()) == cseq) {
            answer = std::move(message);
            return true;
        }
        // An answer to an earlier request (a keep-alive), or a request of
        // the server's own: nothing to do with it.
    }
    return true;
}

// Sends a sign of life once half the session's time-out has passed: after 15 s for "timeout=30".
// Only read() calls it, so read() has to be called often enough for the session to last.
void RtspClient::keep_alive()
{
    if (Clock::now() - _last_keep_alive < _session_timeout / 2)
        return;
    // Set before sending, so that a failed attempt isn't repeated at each call. A broken
    // connection shows at the next receive().
    _last_keep_alive = Clock::now();
    // The answer comes between the packets and is dropped there.
    const std::string method = _get_parameter ? "GET_PARAMETER" : "OPTIONS";
    const std::string uri = _get_parameter ? _base : _url;
    std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++_cseq) +
                       "\r\nUser-Agent: " + _user_agent + "\r\nSession: " + _session + "\r\n";
    if (_authorization)
        text += "Authorization: " + _authorization->header(method, uri) + "\r\n";
    send(text + "\r\n", Clock::now() + std::chrono::seconds(1));
}

// Gives the next access unit, Idle when none came in time or a stop was asked for, or Ended when
// the connection or its data failed. Needs a client from open(), which made the depacketizer.
RtspClient::Read RtspClient::read(RtpDepacketizer::AccessUnit& unit, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::optional<RtspResponse> ignored;
    for (;;) {
        // One chunk can complete several units, and some may have come with PLAY's answer; these
        // are handed out first, one a call, without touching the socket.
        if (_depacketizer->pop(unit))
            return Read::Unit;
        // No answer is awaited here, hence -1: answers to keep-alives are read past, and the
        // packets between them go to the depacketizer.
        if (!take_input(-1, ignored))
            return Read::Ended;
        if (_depacketizer->pop(unit))
            return Read::Unit;
        keep_alive();
        const Wait waited = receive(deadline);
        if (waited == Wait::Failed)
            return Read::Ended;
        if (waited != Wait::Ready)
            return Read::Idle;
    }
}
