#pragma once

#include "rtsp/audiodepacketizer.h"
#include "rtsp/openfailure.h"
#include "rtsp/rtpdepacketizer.h"
#include "rtsp/rtspauthorization.h"
#include "rtsp/rtspconnection.h"
#include "rtsp/rtspresponse.h"
#include "rtsp/senderreport.h"
#include "rtsp/sessiondescription.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// An RTSP session that carries one track of a camera over its own connection
// (RTP interleaved in RTSP, over TCP), read in the calling thread: its H.264
// or H.265 video, or its sound. For the video it exists for one reason: it
// sees the RTP marker bit, so a picture goes to the decoder the moment its
// last packet arrives, not when the next picture begins. The sound is a
// session of its own beside the picture's, so that a camera nobody listens
// to sends none. What it cannot play (other video codecs, a camera that
// refuses TCP, a redirect, answers it cannot make sense of) it leaves to the
// caller's general path, saying which.
//
// It reads what servers really send: lines ending in CRLF, LF or CR, blank
// lines and stray bytes between messages, answers without CSeq, requests of
// the server's own (answered). Every wait is in short steps that check the
// owner's running flag and the deadline of the step under way, however fast
// the server sends. Destroying the client ends the session with a TEARDOWN
// under a deadline of its own, whether or not it was stopped.
class RtspClient
{
public:
    // How the caller's general path is to open a stream this client did not.
    enum class Fallback {
        None,   // the failure is the camera's own word, or a stop: no other try
        Any,    // every transport, TCP first
        NotTcp, // the camera refused RTP over TCP: the others only
    };
    // The track a session plays.
    enum class Media { Video, Sound };
    struct Opening {
        std::unique_ptr<RtspClient> client; // set when playing
        OpenFailure failure = OpenFailure::None;
        Fallback fallback = Fallback::None;
        // What the camera described, also when another path is to play it.
        SessionDescription description;
    };
    enum class Read { Unit, Idle, Ended };

    // A request that has bytes coming back but no answer this long after it
    // was sent is given up: the server speaks something this client does
    // not read, and the general path gets the time left.
    static constexpr int ANSWER_PATIENCE_MS = 5000;
    // The session's time-out as the server states it is taken within these
    // bounds; keep-alives go at half of it, and at least this often.
    static constexpr int SESSION_TIMEOUT_MIN_S = 2;
    static constexpr int SESSION_TIMEOUT_MAX_S = 24 * 3600;
    static constexpr int KEEP_ALIVE_MAX_S = 30;

    // Opens `url` (rtsp://[user[:password]@]host[:port]/path, the user and
    // password percent-encoded) before `deadline`, or until `running` is
    // cleared. `running` must outlive the client.
    // A camera without sound fails a Sound session with NoSound.
    static Opening open(const std::string& url, const std::atomic<bool>& running,
                        std::chrono::steady_clock::time_point deadline,
                        const std::string& user_agent, int close_timeout_ms,
                        Media media = Media::Video);
    // The same over a connection given (the URL's host and port are then
    // only named in the requests).
    static Opening open(std::unique_ptr<RtspConnection> connection, const std::string& url,
                        const std::atomic<bool>& running,
                        std::chrono::steady_clock::time_point deadline,
                        const std::string& user_agent, int close_timeout_ms,
                        Media media = Media::Video);
    ~RtspClient();
    RtspClient(const RtspClient&) = delete;
    RtspClient& operator=(const RtspClient&) = delete;

    const SessionDescription& description() const { return _description; }
    // The session's time-out as taken from the server's word.
    std::chrono::seconds session_timeout() const { return _session_timeout; }
    // Waits up to `timeout_ms` for the next whole picture. Idle when none
    // came in time or the owner stopped; Ended when the server closed the
    // connection.
    Read read(RtpDepacketizer::AccessUnit& unit, int timeout_ms);
    // The same for a Sound session: the next frame of the camera's sound.
    Read read(AudioFrame& frame, int timeout_ms);
    // What the sound's decoder needs besides its frames (AAC's
    // configuration); a Sound session's.
    std::vector<std::uint8_t> sound_config() const;
    // The track's last RTCP sender report, which ties its RTP clock to the
    // camera's wall clock; nullopt before the first.
    const std::optional<SenderReport>& sender_report() const { return _sender_report; }
    // While packets flow, reads gather what came over `ms` (0: each packet
    // at once). For a session whose packets can wait (one recorded, not
    // shown) the thread then wakes once for many packets, not for each; a
    // picture's packets often come in many sends.
    void set_gathering(int ms) { _gathering_ms = std::max(0, ms); }

private:
    using Clock = std::chrono::steady_clock;
    // Why a request has no answer.
    enum class Problem { None, Stopped, TimedOut, Unreadable, Closed, Unsigned };

    RtspClient(std::unique_ptr<RtspConnection> connection, const std::atomic<bool>& running,
               const std::string& user_agent);
    Opening play(Clock::time_point deadline, Media media);
    // Which of the session's tracks the client sets up; false when the
    // description has none of that kind that it plays (`result` says why).
    bool choose_track(Media media, Opening& result);
    // Sends a request and waits for its answer, signing it again once when
    // the server asks (401). nullopt with `problem` set when none came.
    std::optional<RtspResponse> request(const std::string& method, const std::string& uri,
                                        const std::string& extra, Clock::time_point deadline,
                                        Problem& problem);
    // A new connection for a server that closed the last one after a 401.
    bool reconnect(Clock::time_point deadline);
    // Sends a request; its CSeq, or -1 when it could not be sent.
    int send_request(const std::string& method, const std::string& uri, const std::string& extra,
                     Clock::time_point deadline);
    bool send(const std::string& text, Clock::time_point deadline);
    // Waits at most `wait_ms` for bytes and appends them to the input: the
    // bytes read, 0 when none came, -1 when the connection ended. With
    // `gather`, a socket found empty is left to fill for the gathering time
    // first.
    long receive(int wait_ms, bool gather = false);
    // Takes what the input holds: interleaved packets go to the
    // depacketizer, the awaited answer to _answer, the server's requests are
    // answered; stray bytes are skipped. With `one_picture`, it stops at the
    // first whole picture: what is not read yet waits in the socket, and
    // the server is held back by TCP rather than pictures dropped here.
    void take_input(bool one_unit = false);
    // Whether a whole picture or sound frame waits to be read.
    bool unit_ready() const;
    template <typename Unit, typename Depacketizer>
    Read read_unit(Depacketizer& depacketizer, Unit& unit, int timeout_ms);
    void take_message(RtspResponse& message);
    void answer_server(const RtspResponse& request);
    void keep_alive();
    void take_session(const std::string& header);

    std::unique_ptr<RtspConnection> _connection;
    const std::atomic<bool>& _running;
    std::string _user_agent;
    std::string _url;     // without the user and password
    std::string _base;    // what controls are relative to
    std::string _session; // the Session header's id
    int _cseq = 0;
    RtspAuthorization _authorization;
    bool _signing = false; // requests carry an Authorization header
    bool _has_credentials = false;
    bool _get_parameter = false; // the server names GET_PARAMETER among its methods
    int _rtp_channel = -1;       // -1 until set up
    int _rtcp_channel = -1;
    std::chrono::seconds _session_timeout{60};
    Clock::time_point _last_keep_alive;
    int _close_timeout_ms = 500;
    bool _in_session = false; // set up, so owed a TEARDOWN
    bool _closed = false;     // the server ended the connection
    bool _honour_stop = true; // not in the goodbye, which has a deadline of its own
    int _awaiting = -1;       // the CSeq of the request waiting for its answer
    std::optional<RtspResponse> _answer;
    int _keep_alive_cseq = -1; // the last keep-alive, until answered
    bool _keep_alive_signed_again = false;
    std::string _input;
    std::size_t _consumed = 0; // bytes of _input already taken
    std::vector<char> _chunk;  // what one read takes in
    int _gathering_ms = 0;
    SessionDescription _description;
    std::unique_ptr<RtpDepacketizer> _depacketizer;
    std::unique_ptr<AudioDepacketizer> _sound;
    std::optional<SenderReport> _sender_report;
};
