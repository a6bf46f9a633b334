#pragma once

#include "stream/openfailure.h"
#include "stream/rtpdepacketizer.h"
#include "stream/rtspauthorization.h"
#include "stream/rtspresponse.h"
#include "stream/sessiondescription.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// An RTSP session that carries H.264 or H.265 video over its own connection
// (RTP interleaved in RTSP, over TCP), read in the calling thread. It exists
// for one reason: it sees the RTP marker bit, so a picture goes to the
// decoder the moment its last packet arrives, not when the next picture
// begins. Everything else (other codecs, a camera that refuses TCP, a
// redirect) is left to the caller's general path.
//
// Every wait is in short steps that check the owner's running flag and the
// deadline of the step under way. Destroying the client ends the session
// with a TEARDOWN under a deadline of its own, whether or not it was stopped.
class RtspClient
{
public:
    struct Opening {
        std::unique_ptr<RtspClient> client; // set when playing
        OpenFailure failure = OpenFailure::None;
        // False when the stream is not one this client plays: the caller
        // opens it another way (failure is then None).
        bool handled = true;
    };
    enum class Read { Unit, Idle, Ended };

    // Opens `url` (rtsp://[user[:password]@]host[:port]/path, the user and
    // password percent-encoded) before `deadline`, or until `running` is
    // cleared. `running` must outlive the client.
    static Opening open(const std::string& url, const std::atomic<bool>& running,
                        std::chrono::steady_clock::time_point deadline,
                        const std::string& user_agent, int close_timeout_ms);
    ~RtspClient();
    RtspClient(const RtspClient&) = delete;
    RtspClient& operator=(const RtspClient&) = delete;

    const SessionDescription& description() const { return _description; }
    // Waits up to `timeout_ms` for the next whole picture. Idle when none
    // came in time or the owner stopped; Ended when the server closed the
    // connection or sent what is not RTSP.
    Read read(RtpDepacketizer::AccessUnit& unit, int timeout_ms);

private:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Ready, Stopped, TimedOut, Failed };

    RtspClient(const std::atomic<bool>& running, const std::string& user_agent);
    OpenFailure connect(Clock::time_point deadline);
    void disconnect();
    // Sends a request and waits for its answer; the RTP packets that arrive
    // meanwhile are kept. nullopt with `failure` set when none came.
    std::optional<RtspResponse> request(const std::string& method, const std::string& uri,
                                        const std::string& extra, Clock::time_point deadline,
                                        OpenFailure& failure);
    bool send(const std::string& text, Clock::time_point deadline);
    // Waits for bytes and appends them to the input. Ready when some came.
    Wait receive(Clock::time_point deadline, bool honour_stop = true);
    // Takes what the input holds: interleaved packets go to the
    // depacketizer, answers are returned (the one of `cseq`) or dropped.
    // False when the input is not RTSP.
    bool take_input(int cseq, std::optional<RtspResponse>& answer);
    void keep_alive();

    const std::atomic<bool>& _running;
    std::string _user_agent;
    std::string _host, _port, _user, _password;
    std::string _url;     // without the user and password
    std::string _base;    // what controls are relative to
    std::string _session; // the Session header's id
    int _fd = -1;
    int _cseq = 0;
    std::optional<RtspAuthorization> _authorization;
    bool _get_parameter = false; // the server names GET_PARAMETER among its methods
    int _rtp_channel = 0;
    std::chrono::seconds _session_timeout{60};
    Clock::time_point _last_keep_alive;
    int _close_timeout_ms = 500;
    bool _in_session = false; // set up, so owed a TEARDOWN
    bool _closed = false;     // the server ended the connection
    std::string _input;
    std::size_t _consumed = 0; // bytes of _input already taken
    SessionDescription _description;
    std::unique_ptr<RtpDepacketizer> _depacketizer;
};
