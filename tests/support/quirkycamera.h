#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// An RTSP camera on 127.0.0.1 that plays a looping H.264 stream over its
// RTSP connection (RTP interleaved) at 25 pictures a second, with the quirks
// that cameras and restreamers in the field show, each switched on alone.
// It checks digest sign-ins itself (RFC 7616) and can expire a session that
// hears nothing within its time-out. One thread serves every connection.
class QuirkyCamera
{
public:
    struct Quirks {
        enum class LineEnd { CRLF, LF, CR } line_end = LineEnd::CRLF;
        bool crlf_before_packets = false;    // a CRLF before every third packet
        bool crlf_after_description = false; // a CRLF after the description, not counted
        bool no_cseq = false;                // answers without CSeq
        bool lower_case_session = false;     // "session: id;TIMEOUT=n"
        std::string session_timeout = "60";  // as written in the Session header
        bool expire_sessions = false;        // closes a session quiet for its time-out
        bool own_options = false;            // an OPTIONS of its own every half second
        bool parameter_sets_marked = false;  // SPS and PPS alone, with the marker bit
        bool parameter_sets_late = false;    // ...with the last picture's time stamp
        // Sign-in: none when empty; else "MD5", "MD5-sess", "SHA-256", ...
        std::string digest;
        bool md5_offered_too = false; // an MD5 challenge before the other
        bool stale_at_play = false;   // the first signed PLAY gets 401 stale=TRUE
        int nonce_lifetime_ms = 0;    // a nonce older than this is stale
        // Tiny RTP packets as fast as the connection takes them.
        bool flood = false;
        bool flood_before_play_answer = false; // ...and the PLAY answer never comes
        bool silent_teardown = false;          // TEARDOWN never answered
    };

    // `pictures`: Annex-B access units, the first a key picture with its
    // parameter sets.
    QuirkyCamera(QList<QByteArray> pictures, Quirks quirks, std::string user = {},
                 std::string password = {});
    ~QuirkyCamera();

    bool listening() const { return _listener >= 0; }
    quint16 port() const { return _port; }
    std::string url(const std::string& credentials = {}) const;
    int connections() const { return _connections; }
    int plays() const { return _plays; }
    int teardowns() const { return _teardowns; }
    int refused_sign_ins() const { return _refused; }
    int sessions_expired() const { return _expired; }
    // Answers the client gave to the camera's own requests.
    int answers_heard() const { return _answers_heard; }
    // Bytes of flood the client has taken so far.
    long long flooded() const { return _flooded; }
    std::vector<std::string> requests() const;

private:
    struct Connection;
    void serve();
    void take_requests(Connection& c);
    void answer(Connection& c, const std::string& request);
    bool signed_in(const std::string& request, const std::string& method, bool& stale);
    std::string challenge(bool stale);
    void send_picture(Connection& c);
    void send_flood(Connection& c);
    std::string line(const std::string& text) const;

    QList<QList<QByteArray>> _payloads; // each picture's RTP payloads
    Quirks _quirks;
    std::string _user, _password;
    int _listener = -1;
    quint16 _port = 0;
    int _wake[2] = {-1, -1};
    std::string _nonce;
    long long _nonce_born_ms = 0;
    int _nonces = 0;
    bool _stale_sent = false;
    mutable std::mutex _lock;
    std::vector<std::string> _requests;
    std::atomic<int> _connections{0}, _plays{0}, _teardowns{0}, _refused{0}, _expired{0},
        _answers_heard{0};
    std::atomic<long long> _flooded{0};
    std::thread _thread;
};
