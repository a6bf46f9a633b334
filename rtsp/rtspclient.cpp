#include "rtsp/rtspclient.h"

#include "rtsp/interleavedframe.h"
#include "rtsp/rtspheaders.h"

#include "rtsp/rtspsocket.h"
#include "rtsp/rtspurl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <thread>

namespace
{

// The step of every wait: a stop is seen within it.
constexpr int STEP_MS = 50;
constexpr std::size_t RECEIVE_CHUNK = 64 * 1024;
// How long an answer to one of the server's own requests may take to go out.
constexpr int REPLY_TIMEOUT_MS = 200;

using Clock = std::chrono::steady_clock;

int ms_until(Clock::time_point deadline, int most = STEP_MS)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, most));
}

// A URL that is no RTSP address this client reads: the library's.
RtspClient::Opening not_ours()
{
    RtspClient::Opening result;
    result.fallback = RtspClient::Fallback::Any;
    return result;
}

// The status of an answer that ends the open: the camera's own word where
// it refused the user or has no such stream, else for the general path.
RtspClient::Opening refusal(int status, RtspClient::Fallback otherwise)
{
    RtspClient::Opening result;
    if (status == 401 || status == 403)
        result.failure = OpenFailure::Unauthorized;
    else if (status == 404)
        result.failure = OpenFailure::NotFound;
    else
        result.fallback = otherwise;
    return result;
}

} // namespace

RtspClient::RtspClient(std::unique_ptr<RtspConnection> connection, const std::atomic<bool>& running,
                       const std::string& user_agent)
    : _connection(std::move(connection)), _running(running), _user_agent(user_agent),
      _authorization({}, {})
{
}

RtspClient::Opening RtspClient::open(const std::string& url, const std::atomic<bool>& running,
                                     Clock::time_point deadline, const std::string& user_agent,
                                     int close_timeout_ms, Media media)
{
    const std::optional<RtspUrl> parts = RtspUrl::parse(url);
    if (!parts)
        return not_ours();
    return open(std::make_unique<RtspSocket>(parts->host, parts->port), url, running, deadline,
                user_agent, close_timeout_ms, media);
}

RtspClient::Opening RtspClient::open(std::unique_ptr<RtspConnection> connection,
                                     const std::string& url, const std::atomic<bool>& running,
                                     Clock::time_point deadline, const std::string& user_agent,
                                     int close_timeout_ms, Media media)
{
    const std::optional<RtspUrl> parts = RtspUrl::parse(url);
    if (!parts)
        return not_ours();
    std::unique_ptr<RtspClient> client(new RtspClient(std::move(connection), running, user_agent));
    client->_close_timeout_ms = close_timeout_ms;
    client->_authorization = RtspAuthorization(parts->user, parts->password);
    client->_has_credentials = !parts->user.empty() || !parts->password.empty();
    client->_url = parts->without_credentials();

    Opening result;
    result.failure = client->_connection->connect(running, deadline);
    if (result.failure != OpenFailure::None)
        return result;
    result = client->play(deadline, media);
    result.description = client->_description;
    if (result.failure == OpenFailure::None && result.fallback == Fallback::None)
        result.client = std::move(client);
    return result;
}

bool RtspClient::choose_track(Media media, Opening& result)
{
    if (media == Media::Sound) {
        if (!_description.audio.present()) {
            result.failure = OpenFailure::NoSound;
            return false;
        }
        _sound = std::make_unique<AudioDepacketizer>(_description.audio);
        if (!_sound->usable()) {
            result.failure = OpenFailure::NoDecoder;
            return false;
        }
        return true;
    }
    if (_description.codec != SessionDescription::Codec::H264 &&
        _description.codec != SessionDescription::Codec::H265) {
        result.fallback = Fallback::Any;
        return false;
    }
    _depacketizer = std::make_unique<RtpDepacketizer>(
        _description.codec == SessionDescription::Codec::H264 ? RtpDepacketizer::Codec::H264
                                                              : RtpDepacketizer::Codec::H265);
    _depacketizer->set_payload_type(_description.payload_type);
    return true;
}

RtspClient::Opening RtspClient::play(Clock::time_point deadline, Media media)
{
    Opening result;
    Problem problem = Problem::None;
    // A request that failed: a stop or a silent camera end the open; what
    // this client could not read goes to the general path.
    const auto failed = [&]() {
        Opening failure;
        if (problem == Problem::Stopped || problem == Problem::TimedOut)
            failure.failure = OpenFailure::TimedOut;
        else
            failure.fallback = Fallback::Any;
        return failure;
    };

    const auto options = request("OPTIONS", _url, {}, deadline, problem);
    if (!options)
        return failed();
    // Some servers refuse OPTIONS, or want it signed; DESCRIBE tells.
    _get_parameter = options->status == 200 &&
                     options->header("Public").find("GET_PARAMETER") != std::string::npos;

    const auto described =
        request("DESCRIBE", _url, "Accept: application/sdp\r\n", deadline, problem);
    if (!described)
        return failed();
    if (described->status != 200)
        return refusal(described->status, Fallback::Any); // a redirect, a server error
    _description = SessionDescription::parse(described->body);
    if (!choose_track(media, result))
        return result;
    _base = described->header("Content-Base");
    if (_base.empty())
        _base = described->header("Content-Location");
    if (_base.empty())
        _base = _url;

    const std::string& control =
        media == Media::Sound ? _description.audio.control : _description.control;
    const auto setup =
        request("SETUP", resolve_control(_base, control),
                "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", deadline, problem);
    if (!setup)
        return failed();
    // Any other answer refuses RTP over TCP (461 as asked, 400 and others
    // as servers do): the general path asks for the other transports.
    if (setup->status != 200)
        return refusal(setup->status, Fallback::NotTcp);
    take_session(setup->header("Session"));
    _in_session = !_session.empty(); // the goodbye is owed from here on, whatever follows
    const auto channels = rtsp_headers::interleaved_channels(setup->header("Transport"));
    if (!channels) {
        result.fallback = Fallback::NotTcp; // it answered with another transport
        return result;
    }
    _rtp_channel = channels->rtp;
    _rtcp_channel = channels->rtcp;

    const std::string play_uri =
        _description.session_control.empty() || _description.session_control == "*"
            ? _base
            : resolve_control(_base, _description.session_control);
    const auto played = request("PLAY", play_uri, "Range: npt=0.000-\r\n", deadline, problem);
    if (!played)
        return failed();
    if (played->status != 200)
        return refusal(played->status, Fallback::Any);
    _last_keep_alive = Clock::now();
    return result;
}

RtspClient::~RtspClient()
{
    if (_in_session && !_closed) {
        // What comes now is no longer shown: packets are skipped, not
        // depacketized, however fast they come.
        _depacketizer.reset();
        _sound.reset();
        _honour_stop = false;
        const auto deadline = Clock::now() + std::chrono::milliseconds(_close_timeout_ms);
        // The answer is awaited so that the server has taken the request
        // before the connection closes; the stop flag is not honoured here.
        _awaiting = send_request("TEARDOWN", _base, {}, deadline);
        _answer.reset();
        while (_awaiting >= 0 && Clock::now() < deadline) {
            take_input();
            if (_answer || receive(ms_until(deadline)) < 0)
                break;
        }
    }
    _connection->close();
}

std::optional<RtspResponse> RtspClient::request(const std::string& method, const std::string& uri,
                                                const std::string& extra,
                                                Clock::time_point deadline, Problem& problem)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto sent = Clock::now();
        _awaiting = send_request(method, uri, extra, deadline);
        if (_awaiting < 0 && attempt > 0 && _running && reconnect(deadline))
            _awaiting = send_request(method, uri, extra, deadline); // closed after its 401
        _answer.reset();
        if (_awaiting < 0) {
            problem = !_running                  ? Problem::Stopped
                      : Clock::now() >= deadline ? Problem::TimedOut
                                                 : Problem::Closed;
            return std::nullopt;
        }
        bool heard = false; // bytes came after the request
        for (;;) {
            take_input();
            if (_answer)
                break;
            if (!_running) {
                problem = Problem::Stopped;
                return std::nullopt;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                problem = heard ? Problem::Unreadable : Problem::TimedOut;
                return std::nullopt;
            }
            if (heard && now - sent >= std::chrono::milliseconds(ANSWER_PATIENCE_MS)) {
                problem = Problem::Unreadable;
                return std::nullopt;
            }
            const long got = receive(ms_until(deadline));
            if (got < 0) {
                problem = Problem::Closed;
                return std::nullopt;
            }
            heard = heard || got > 0;
        }
        RtspResponse answer = std::move(*_answer);
        _answer.reset();
        // Every 401 brings the server's nonce (a first sign-in, a nonce gone
        // stale): the request goes once more, signed with it. A second 401
        // is the answer.
        if (answer.status != 401 || attempt > 0 || !_has_credentials)
            return answer;
        if (!_authorization.take(answer.all("WWW-Authenticate"))) {
            if (_authorization.wants_integrity()) {
                problem = Problem::Unsigned;
                return std::nullopt;
            }
            return answer;
        }
        _signing = true;
        if (strcasecmp(answer.header("Connection").c_str(), "close") == 0 && !reconnect(deadline)) {
            problem = Problem::Closed;
            return std::nullopt;
        }
    }
    return std::nullopt; // not reached: the second attempt always returns
}

bool RtspClient::reconnect(Clock::time_point deadline)
{
    _closed = false;
    _input.clear();
    _consumed = 0;
    return _connection->connect(_running, deadline) == OpenFailure::None;
}

int RtspClient::send_request(const std::string& method, const std::string& uri,
                             const std::string& extra, Clock::time_point deadline)
{
    const int cseq = ++_cseq;
    std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                       "\r\nUser-Agent: " + _user_agent + "\r\n";
    if (!_session.empty())
        text += "Session: " + _session + "\r\n";
    if (_signing)
        text += "Authorization: " + _authorization.header(method, uri) + "\r\n";
    text += extra + "\r\n";
    return send(text, deadline) ? cseq : -1;
}

bool RtspClient::send(const std::string& text, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // A server that takes nothing in holds no stop (the goodbye aside).
        if (_honour_stop && !_running)
            return false;
        const long written =
            _connection->write(text.data() + sent, text.size() - sent, ms_until(deadline));
        if (written < 0)
            return false;
        sent += std::size_t(written);
        if (sent < text.size() && Clock::now() >= deadline)
            return false;
    }
    return true;
}

long RtspClient::receive(int wait_ms, bool gather)
{
    if (_closed)
        return -1;
    if (_consumed > 0 && _consumed * 2 >= _input.size()) {
        _input.erase(0, _consumed);
        _consumed = 0;
    }
    // Read into a buffer of its own: growing the input by a whole chunk
    // first would clear 64 KiB for every read, however little came.
    if (_chunk.size() < RECEIVE_CHUNK)
        _chunk.resize(RECEIVE_CHUNK);
    long got = 0;
    if (gather && wait_ms > 0) {
        // What is there is taken at once; only an empty socket waits.
        got = _connection->read(_chunk.data(), RECEIVE_CHUNK, 0);
        if (got == 0) {
            const int pause = std::min(_gathering_ms, wait_ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            got = _connection->read(_chunk.data(), RECEIVE_CHUNK, wait_ms - pause);
        }
    } else {
        got = _connection->read(_chunk.data(), RECEIVE_CHUNK, wait_ms);
    }
    if (got > 0)
        _input.append(_chunk.data(), std::size_t(got));
    if (got < 0)
        _closed = true;
    return got;
}

bool RtspClient::unit_ready() const
{
    return (_depacketizer && _depacketizer->ready()) || (_sound && _sound->ready());
}

void RtspClient::take_input(bool one_unit)
{
    while (_consumed < _input.size()) {
        const char* at = _input.data() + _consumed;
        const std::size_t left = _input.size() - _consumed;
        if (at[0] == '$') {
            InterleavedFrame frame;
            const auto found = InterleavedFrame::read(at, left, _rtp_channel, _rtcp_channel, frame);
            if (found == InterleavedFrame::Found::Incomplete)
                return;
            if (found == InterleavedFrame::Found::NotFrame) {
                ++_consumed; // a '$' among stray bytes is skipped like them
                continue;
            }
            if (frame.channel == _rtp_channel) {
                if (_depacketizer)
                    _depacketizer->push(frame.packet, frame.length);
                else if (_sound)
                    _sound->push(frame.packet, frame.length);
            } else if (frame.channel == _rtcp_channel && (_depacketizer || _sound)) {
                if (auto report = SenderReport::find(frame.packet, frame.length))
                    _sender_report = report;
            }
            _consumed += frame.size();
            if (one_unit && unit_ready())
                return;
            continue;
        }
        // Only an answer ("RTSP/") or a request (a method in capitals)
        // begins a message: blank lines and other stray bytes are skipped.
        if (at[0] < 'A' || at[0] > 'Z') {
            ++_consumed;
            continue;
        }
        RtspResponse message;
        const long taken = RtspResponse::parse(at, left, message);
        if (taken == 0)
            return;
        if (taken < 0) {
            ++_consumed;
            continue;
        }
        _consumed += std::size_t(taken);
        take_message(message);
    }
}

void RtspClient::take_message(RtspResponse& message)
{
    if (message.status == 0) {
        answer_server(message);
        return;
    }
    // An answer without CSeq answers the one request outstanding.
    const bool numbered = message.has("CSeq");
    const int cseq = numbered ? std::atoi(message.header("CSeq").c_str()) : -1;
    if (_awaiting >= 0 && (!numbered || cseq == _awaiting)) {
        _awaiting = -1;
        _answer = std::move(message);
        return;
    }
    if (_keep_alive_cseq < 0 || (numbered && cseq != _keep_alive_cseq))
        return; // an answer to something given up
    _keep_alive_cseq = -1;
    if (message.status == 401 && !_keep_alive_signed_again && _has_credentials &&
        _authorization.take(message.all("WWW-Authenticate"))) {
        // The nonce went stale while playing: sign again at once, or the
        // session lapses.
        _signing = true;
        _keep_alive_signed_again = true;
        _last_keep_alive = Clock::time_point{};
        keep_alive();
    }
}

void RtspClient::answer_server(const RtspResponse& request)
{
    send(request.client_answer(_session),
         Clock::now() + std::chrono::milliseconds(REPLY_TIMEOUT_MS));
}

void RtspClient::take_session(const std::string& header)
{
    const rtsp_headers::Session session = rtsp_headers::parse_session(header);
    _session = session.id;
    if (session.timeout_s)
        _session_timeout = std::chrono::seconds(std::clamp<long long>(
            *session.timeout_s, SESSION_TIMEOUT_MIN_S, SESSION_TIMEOUT_MAX_S));
}

void RtspClient::keep_alive()
{
    const auto interval = std::min<std::chrono::seconds>(_session_timeout / 2,
                                                         std::chrono::seconds(KEEP_ALIVE_MAX_S));
    if (Clock::now() - _last_keep_alive < interval)
        return;
    if (_last_keep_alive != Clock::time_point{})
        _keep_alive_signed_again = false; // a new round, not a second try
    _last_keep_alive = Clock::now();
    // The answer comes between the packets and is taken there.
    const std::string method = _get_parameter ? "GET_PARAMETER" : "OPTIONS";
    const std::string uri = _get_parameter ? _base : _url;
    _keep_alive_cseq = send_request(method, uri, {}, Clock::now() + std::chrono::seconds(1));
}

template <typename Unit, typename Depacketizer>
RtspClient::Read RtspClient::read_unit(Depacketizer& depacketizer, Unit& unit, int timeout_ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (depacketizer.pop(unit))
            return Read::Unit;
        take_input(true);
        if (depacketizer.pop(unit))
            return Read::Unit;
        keep_alive();
        // Checked on every turn, not only when the server is quiet: a
        // server that floods holds neither a stop nor the read's time-out.
        if (!_running || Clock::now() >= deadline)
            return Read::Idle;
        // Gathering waits its whole time in one sleep: a stop is then seen
        // within it rather than within a step.
        const int wait_ms = ms_until(deadline, std::max(STEP_MS, _gathering_ms));
        if (receive(wait_ms, _gathering_ms > 0) < 0)
            return Read::Ended;
    }
}

RtspClient::Read RtspClient::read(RtpDepacketizer::AccessUnit& unit, int timeout_ms)
{
    return read_unit(*_depacketizer, unit, timeout_ms);
}

RtspClient::Read RtspClient::read(AudioFrame& frame, int timeout_ms)
{
    return read_unit(*_sound, frame, timeout_ms);
}

std::vector<std::uint8_t> RtspClient::sound_config() const
{
    return _sound ? _sound->decoder_config() : std::vector<std::uint8_t>();
}
