/*
 * Runs an RTSP server on a loopback port that plays given H.264 pictures inside the TCP connection
 * and misbehaves where its Quirks say so. One thread, in serve(), owns the connections: it polls,
 * passes received text through take_requests() to answer(), and adds pictures or flood packets
 * when due. These queue their bytes in Connection::out, which serve() then sends. The constructor
 * starts that thread last, once payloads and sockets are ready, and the destructor wakes it
 * through a pipe and joins it. The request list is shared with callers under `_lock`.
 */
#include "quirkycamera.h"

#include "encodedpictures.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr auto PICTURE_INTERVAL = std::chrono::milliseconds(40);
constexpr int PAYLOAD_MAX = 1400;

long long now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// The low five bits of the first byte are the NAL unit type: 6 is SEI, 7 SPS, 8 PPS and 9 an
// access unit delimiter. The payload must not be empty.
bool is_parameter_set(const QByteArray& payload)
{
    const int type = payload[0] & 0x1f;
    return type == 6 || type == 7 || type == 8 || type == 9;
}

// Builds one RTP packet with the four-byte prefix for RTP inside an RTSP connection: '$', channel
// 0 and a big-endian length. The length counts the 12 header bytes but not the prefix: a payload
// of 1400 gives 1412, sent as 0x05 0x84.
std::string interleaved_rtp(quint16 sequence, quint32 timestamp, bool marker,
                            const QByteArray& payload)
{
    std::string packet;
    const std::size_t size = 12 + std::size_t(payload.size());
    packet += '$';
    packet += char(0);
    packet += char(size >> 8);
    packet += char(size & 0xff);
    packet += char(0x80);
    // The top bit is the marker, and 96 is the payload type that the SDP in answer() maps to H264.
    packet += char((marker ? 0x80 : 0) | 96);
    packet += char(sequence >> 8);
    packet += char(sequence & 0xff);
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += char((timestamp >> shift) & 0xff);
    packet += "\x0a\x0b\x0c\x0d";
    packet.append(payload.constData(), std::size_t(payload.size()));
    return packet;
}

std::string header_value(const std::string& request, const std::string& name)
{
    // The name must start a line, so it is not found inside another header's name or value. It
    // enters the pattern unescaped, and a missing header gives an empty string.
    const QRegularExpression pattern(
        QStringLiteral("(?:^|\\r\\n)%1:[ \\t]*([^\\r\\n]*)").arg(QString::fromStdString(name)),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QString::fromStdString(request)).captured(1).toStdString();
}

std::string parameter(const std::string& header, const std::string& name)
{
    // The character before the name must be a space or comma, or the name must come first;
    // otherwise a search for "nonce" would match inside "cnonce". Values may be quoted or bare, as
    // in nc=00000001.
    const QRegularExpression pattern(
        QStringLiteral("(?:^|[ ,])%1=(?:\"([^\"]*)\"|([^, ]*))").arg(QString::fromStdString(name)),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromStdString(header));
    return (match.captured(1).isEmpty() ? match.captured(2) : match.captured(1)).toStdString();
}

std::string hash(const std::string& algorithm, const std::string& text)
{
    // Tests the start only, so "SHA-256-sess" also selects SHA-256. Anything else, an absent
    // algorithm included, means MD5.
    const auto method =
        algorithm.rfind("SHA-256", 0) == 0 ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
    return QCryptographicHash::hash(QByteArray::fromStdString(text), method).toHex().toStdString();
}

} // namespace

// The state of one client, used only by the serving thread. `received` holds bytes not yet forming
// a whole message and `out` bytes not yet sent; `open` set to false asks serve() to close it at
// the end of the round.
struct QuirkyCamera::Connection {
    int fd = -1;
    std::string received;
    std::string out;
    bool playing = false;
    bool flooding = false;
    int picture = 0;
    quint16 sequence = 1000;
    quint32 timestamp = 90000;
    Clock::time_point next_picture;
    Clock::time_point next_options;
    Clock::time_point last_heard;
    int own_cseq = 100;
    bool open = true;
};

QuirkyCamera::QuirkyCamera(QList<QByteArray> pictures, Quirks quirks, std::string user,
                           std::string password)
    : _quirks(std::move(quirks)), _user(std::move(user)), _password(std::move(password))
{
    for (const QByteArray& picture : pictures)
        _payloads << h264_payloads(picture, PAYLOAD_MAX);
    _nonce = "n0-" + std::to_string(now_ms());
    _nonce_born_ms = now_ms();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, so the system chooses one and getsockname() reads it back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // On failure no thread is started, which the destructor recognises by joinable().
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(_wake, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    _listener = fd;
    _port = ntohs(address.sin_port);
    _thread = std::thread(&QuirkyCamera::serve, this);
}

QuirkyCamera::~QuirkyCamera()
{
    if (_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto ignored = ::write(_wake[1], &stop, 1);
        _thread.join();
    }
    // The descriptors are closed after the join, because the thread polls them until it ends.
    for (const int fd : {_listener, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
}

std::string QuirkyCamera::url(const std::string& credentials) const
{
    return "rtsp://" + credentials + "127.0.0.1:" + std::to_string(_port) + "/cam";
}

std::vector<std::string> QuirkyCamera::requests() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _requests;
}

std::string QuirkyCamera::line(const std::string& text) const
{
    switch (_quirks.line_end) {
    case Quirks::LineEnd::LF:
        return text + "\n";
    case Quirks::LineEnd::CR:
        return text + "\r";
    case Quirks::LineEnd::CRLF:
        break;
    }
    return text + "\r\n";
}

// With `md5_offered_too`, MD5 comes first, so a client that takes the first challenge picks the
// weaker one. Both carry the same nonce.
std::string QuirkyCamera::challenge(bool stale)
{
    std::string text;
    if (_quirks.md5_offered_too)
        text += line("WWW-Authenticate: Digest realm=\"Quirky\", nonce=\"" + _nonce +
                     "\", algorithm=MD5, qop=\"auth\"");
    text += line("WWW-Authenticate: Digest realm=\"Quirky\", nonce=\"" + _nonce + "\", algorithm=" +
                 _quirks.digest + ", qop=\"auth\"" + (stale ? ", stale=TRUE" : ""));
    return text;
}

// Checks a Digest signature. False with `stale` set means the signature was right but its nonce is
// out of date; false without it means a missing or wrong one. A request without a Digest header is
// not counted in `_refused`.
bool QuirkyCamera::signed_in(const std::string& request, const std::string& method, bool& stale)
{
    stale = false;
    const std::string authorization = header_value(request, "Authorization");
    if (authorization.rfind("Digest ", 0) != 0)
        return false;
    const std::string algorithm = parameter(authorization, "algorithm");
    const std::string nonce = parameter(authorization, "nonce");
    const std::string cnonce = parameter(authorization, "cnonce");
    std::string ha1 = hash(algorithm, _user + ":Quirky:" + _password);
    // The "-sess" variants hash the first digest again with both nonces.
    if (algorithm.size() > 5 && algorithm.compare(algorithm.size() - 5, 5, "-sess") == 0)
        ha1 = hash(algorithm, ha1 + ":" + nonce + ":" + cnonce);
    const std::string ha2 = hash(algorithm, method + ":" + parameter(authorization, "uri"));
    // Uses the nonce the client sent, not `_nonce`, so that a right password with an old nonce can
    // be told from a wrong password.
    const std::string expected =
        hash(algorithm, ha1 + ":" + nonce + ":" + parameter(authorization, "nc") + ":" + cnonce +
                            ":auth:" + ha2);
    // When both are offered, a correct MD5 signature is still refused.
    const bool strongest = _quirks.md5_offered_too ? algorithm == _quirks.digest : true;
    if (parameter(authorization, "username") != _user ||
        expected != parameter(authorization, "response") || !strongest) {
        ++_refused;
        return false;
    }
    // The nonce is renewed only when a correctly signed request arrives, and that request then
    // fails the comparison below as stale. With a lifetime of 1000 ms, one arriving at 1200 ms
    // gets a new nonce and must be signed again. All connections share the nonce.
    if (_quirks.nonce_lifetime_ms > 0 && now_ms() - _nonce_born_ms > _quirks.nonce_lifetime_ms) {
        _nonce = "n" + std::to_string(++_nonces) + "-" + std::to_string(now_ms());
        _nonce_born_ms = now_ms();
    }
    if (nonce != _nonce) {
        stale = true;
        return false;
    }
    return true;
}

void QuirkyCamera::answer(Connection& c, const std::string& request)
{
    const std::string method = request.substr(0, request.find(' '));
    const std::string cseq = header_value(request, "CSeq");
    std::string head = line("RTSP/1.0 200 OK");
    if (!_quirks.no_cseq)
        head += line("CSeq: " + cseq);
    const std::string session = "5E55";

    // OPTIONS is answered without a signature even when a digest is required.
    if (!_quirks.digest.empty() && method != "OPTIONS") {
        bool stale = false;
        bool ok = signed_in(request, method, stale);
        // Happens once per camera, not per connection: the first properly signed PLAY is refused
        // with a new nonce, and a repeat signed with that one passes.
        if (ok && method == "PLAY" && _quirks.stale_at_play && !_stale_sent) {
            _stale_sent = true;
            _nonce = "n" + std::to_string(++_nonces) + "-" + std::to_string(now_ms());
            _nonce_born_ms = now_ms();
            ok = false;
            stale = true;
        }
        if (!ok) {
            std::string refusal = line("RTSP/1.0 401 Unauthorized");
            if (!_quirks.no_cseq)
                refusal += line("CSeq: " + cseq);
            c.out += refusal + challenge(stale) + line("");
            return;
        }
    }

    // Only a request it accepts keeps a session alive.
    c.last_heard = Clock::now();
    if (method == "OPTIONS" || method == "GET_PARAMETER") {
        c.out += head + line("Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER") +
                 line("");
        return;
    }
    if (method == "DESCRIBE") {
        const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Quirky\r\nt=0 0\r\n"
                                "a=control:*\r\nm=video 0 RTP/AVP 96\r\n"
                                "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
                                "a=control:track1\r\n";
        c.out += head + line("Content-Type: application/sdp") +
                 line("Content-Base: " + url() + "/") +
                 line("Content-Length: " + std::to_string(sdp.size())) + line("") + sdp;
        // These two bytes are not in Content-Length, so the client finds them ahead of the next
        // answer.
        if (_quirks.crlf_after_description)
            c.out += "\r\n";
        return;
    }
    if (method == "SETUP") {
        const std::string name = _quirks.lower_case_session ? "session: " : "Session: ";
        const std::string timeout = _quirks.lower_case_session ? ";TIMEOUT=" : ";timeout=";
        c.out += head + line(name + session + timeout + _quirks.session_timeout) +
                 line("Transport: RTP/AVP/TCP;unicast;interleaved=0-1") + line("");
        return;
    }
    if (method == "PLAY") {
        ++_plays;
        if (_quirks.flood || _quirks.flood_before_play_answer)
            c.flooding = true;
        // PLAY gets no answer here and `playing` stays false, so the client sees only flood
        // packets, and neither session expiry nor our own OPTIONS applies.
        if (_quirks.flood_before_play_answer)
            return;
        c.out += head + line("Session: " + session) + line("Range: npt=0.000-") + line("");
        c.playing = true;
        // Due at once: serve() sends the first picture in the same round as this answer.
        c.next_picture = Clock::now();
        c.next_options = Clock::now() + std::chrono::milliseconds(500);
        return;
    }
    if (method == "TEARDOWN") {
        ++_teardowns;
        c.playing = false;
        if (!_quirks.silent_teardown)
            c.out += head + line("Session: " + session) + line("");
        return;
    }
    std::string refusal = line("RTSP/1.0 501 Not Implemented");
    if (!_quirks.no_cseq)
        refusal += line("CSeq: " + cseq);
    c.out += refusal + line("");
}

void QuirkyCamera::take_requests(Connection& c)
{
    // One read may hold several requests or part of one. Whole ones are handled in order, and an
    // unfinished rest waits in `received` for more bytes. A message ends at its blank line; no
    // body is read.
    for (;;) {
        const auto end = c.received.find("\r\n\r\n");
        if (end == std::string::npos)
            return;
        const std::string message = c.received.substr(0, end + 4);
        c.received.erase(0, end + 4);
        if (message.rfind("RTSP/1.0 200", 0) == 0) {
            ++_answers_heard; // the client's answer to our own request
            continue;
        }
        {
            // The lock covers only the list, so requests() never waits for an answer to be built.
            std::lock_guard<std::mutex> guard(_lock);
            _requests.push_back(message);
        }
        answer(c, message);
    }
}

// Queues one picture as RTP packets that share a timestamp, save for late parameter sets. At least
// one picture must have been given, since the index wraps by their number.
void QuirkyCamera::send_picture(Connection& c)
{
    const QList<QByteArray>& payloads = _payloads[c.picture];
    const quint32 previous = c.timestamp;
    // 40 ms of the 90000 Hz clock are 3600 ticks, so this must change together with
    // PICTURE_INTERVAL.
    c.timestamp += 3600;
    for (int i = 0; i < payloads.size(); ++i) {
        const bool parameter_set = is_parameter_set(payloads[i]);
        // The marker normally ends a picture; the quirk also sets it on parameter sets, as if each
        // were a picture of its own.
        const bool marker =
            i + 1 == payloads.size() || (parameter_set && _quirks.parameter_sets_marked);
        // Late parameter sets carry the previous picture's time: in the second picture they have
        // 93600 while the rest has 97200.
        const quint32 timestamp =
            parameter_set && _quirks.parameter_sets_late ? previous : c.timestamp;
        // The sequence starts at 1000, so the first extra line break precedes packet 1002, then
        // every third one.
        if (_quirks.crlf_before_packets && c.sequence % 3 == 0)
            c.out += "\r\n";
        c.out += interleaved_rtp(c.sequence++, timestamp, marker, payloads[i]);
    }
    c.picture = (c.picture + 1) % int(_payloads.size());
}

void QuirkyCamera::send_flood(Connection& c)
{
    // Tops the queue up to 256 KiB. Each packet takes 20 bytes (4 prefix, 12 header, 4 payload),
    // so an empty queue gets 13108 of them, which advance the stream's clock by only about 0.15 s.
    while (c.out.size() < 256 * 1024) {
        c.timestamp += 1;
        c.out +=
            interleaved_rtp(c.sequence++, c.timestamp, true, QByteArray("\x41\x9a\x02\x03", 4));
    }
}

void QuirkyCamera::serve()
{
    std::vector<Connection> open;
    for (;;) {
        const auto now = Clock::now();
        int wait_ms = 20;
        // Entry 0 is the wake pipe, entry 1 the listener, and connection i has entry i + 2.
        std::vector<pollfd> fds{{_wake[0], POLLIN, 0}, {_listener, POLLIN, 0}};
        // POLLOUT is asked for only with something to send; a writable idle socket would otherwise
        // make poll() return at once, over and over.
        for (const Connection& c : open)
            fds.push_back({c.fd, short(POLLIN | (c.out.empty() && !c.flooding ? 0 : POLLOUT)), 0});
        // Waits no longer than until the next picture is due. The 20 ms limit also keeps the
        // checks for expiry and our own OPTIONS running on quiet connections.
        for (const Connection& c : open)
            if (c.playing && !c.flooding)
                wait_ms = std::min<int>(
                    wait_ms, int(std::max<long long>(
                                 0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        c.next_picture - now)
                                        .count())));
        if (::poll(fds.data(), fds.size(), wait_ms) < 0 || fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            // Non-blocking, so that one client that stops reading cannot hold up the others in the
            // send loop.
            const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                Connection c;
                c.fd = fd;
                c.last_heard = Clock::now();
                open.push_back(c);
                ++_connections;
            }
        }
        for (std::size_t i = 0; i < open.size(); ++i) {
            Connection& c = open[i];
            // A connection accepted in this round has no entry in `fds` yet, so it is first read
            // in the next round.
            if (i + 2 < fds.size() && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buffer[8192];
                const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
                if (got > 0)
                    c.received.append(buffer, std::size_t(got));
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    c.open = false;
            }
            take_requests(c);
            const auto moment = Clock::now();
            if (c.playing && !c.flooding && moment >= c.next_picture) {
                send_picture(c);
                // Counts from the time the picture was due, not from now, so small delays do not
                // add up. After a longer one, missed pictures follow one per round.
                c.next_picture += PICTURE_INTERVAL;
            }
            if (c.playing && _quirks.own_options && moment >= c.next_options) {
                c.out += line("OPTIONS " + url() + " RTSP/1.0") +
                         line("CSeq: " + std::to_string(c.own_cseq++)) + line("");
                c.next_options = moment + std::chrono::milliseconds(500);
            }
            // Ends a playing session whose last accepted request is older than the timeout: with
            // "2", once more than 2 s have passed. The connection closes without a message, and
            // bytes still queued are dropped.
            if (c.playing && _quirks.expire_sessions &&
                moment - c.last_heard >
                    std::chrono::seconds(std::atoll(_quirks.session_timeout.c_str()))) {
                ++_expired;
                c.open = false;
            }
            if (c.flooding)
                send_flood(c);
            while (c.open && !c.out.empty()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a
                // SIGPIPE, which would end the test process by default.
                const ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    if (c.flooding)
                        _flooded += sent;
                    // A send may take only part of the queue. The rest stays for the next try, and
                    // a full socket leaves the loop until poll() reports room.
                    c.out.erase(0, std::size_t(sent));
                    continue;
                }
                if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    c.open = false;
                break;
            }
        }
        // Closed connections are removed only after the loop above, since erasing one earlier
        // would shift the others away from their `fds` entries.
        for (auto it = open.begin(); it != open.end();) {
            if (it->open) {
                ++it;
                continue;
            }
            ::close(it->fd);
            it = open.erase(it);
        }
    }
    for (const Connection& c : open)
        ::close(c.fd);
}
