#include "discovery/rtspprobe.h"

#include "discovery/tcpsocket.h"

namespace
{

std::string realtime_row(int stream)
{
    return "/user=&password=&channel=12&stream=" + std::to_string(stream) +
           ".sdp?real_stream--rtp-caching=100";
}

// Length of a well-formed UTF-8 sequence at `i`, or the number of leading
// bytes that form the longest invalid prefix to drop (at least 1).
std::size_t utf8_sequence(const std::string& s, std::size_t i, bool* valid)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    *valid = false;
    if (lead < 0x80) {
        *valid = true;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else
        return 1;
    for (std::size_t k = 1; k < length; ++k) {
        if (i + k >= s.size())
            return k;
        const unsigned char c = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi)
            return k;
    }
    *valid = true;
    return length;
}

} // namespace

const std::array<StreamCandidate, 24> STREAM_PATH_TABLE = {{
    {"", "Root"},
    {"0", "Main"},
    {"1", "Sub"},
    {"2", "Slave"},
    {"channel0", "Main"},
    {"channel1", "Sub"},
    {"stream0", "Main"},
    {"stream1", "Sub"},
    {"live/main", "Main"},
    {"live/sub", "Sub"},
    {"Streaming/Channels/101", "Main"},
    {"Streaming/Channels/102", "Sub"},
    {"ch0_0.h264", "Main"},
    {"Streaming/Channels/101", "Main"},
    {"h264Preview_01_main", "Main"},
    {"cam/realmonitor?channel=1&subtype=0", "Main"},
    {realtime_row(1), "Main"},
    {realtime_row(2), "Main"},
    {realtime_row(3), "Main"},
    {realtime_row(4), "Main"},
    {realtime_row(5), "Main"},
    {realtime_row(6), "Main"},
    {realtime_row(7), "Main"},
    {realtime_row(8), "Main"},
}};

std::string rtsp_request_uri(const std::string& ip, uint16_t port, const std::string& path)
{
    std::string uri = "rtsp://" + ip + ":" + std::to_string(port) + "/" + path;
    while (!uri.empty() && uri.back() == '/')
        uri.pop_back();
    return uri;
}

std::string rtsp_request_text(const std::string& method, const std::string& uri)
{
    return method + " " + uri + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: IP Camera Player\r\n\r\n";
}

std::string decode_utf8_dropping_invalid(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        bool valid = false;
        const std::size_t n = utf8_sequence(bytes, i, &valid);
        if (valid)
            text.append(bytes, i, n);
        i += n;
    }
    return text;
}

bool rtsp_answer_acknowledges(const std::string& answer_bytes)
{
    const std::string text = decode_utf8_dropping_invalid(answer_bytes);
    return text.find("RTSP/1.0") != std::string::npos &&
           (text.find("200") != std::string::npos || text.find("401") != std::string::npos);
}

bool _send_rtsp_request(const std::string& ip, uint16_t port, const std::string& uri,
                        const std::string& method, std::chrono::milliseconds timeout,
                        const std::atomic<bool>* abort)
{
    if (abort && abort->load())
        return false;
    TcpSocket socket = TcpSocket::connect(ip, port, timeout, abort);
    if (!socket.is_open())
        return false;
    if (!socket.send_all(rtsp_request_text(method, uri), timeout, abort))
        return false;
    const std::string answer = socket.receive_once(RTSP_ANSWER_MAX_BYTES, timeout, nullptr, abort);
    socket.close();
    return rtsp_answer_acknowledges(answer);
}

std::vector<StreamCandidate> probe_rtsp_streams(const std::string& ip, uint16_t port,
                                                std::chrono::milliseconds timeout,
                                                const std::atomic<bool>* abort)
{
    std::vector<StreamCandidate> found;
    for (const StreamCandidate& row : STREAM_PATH_TABLE) {
        if (abort && abort->load())
            break;
        const std::string uri = rtsp_request_uri(ip, port, row.path);
        if (_send_rtsp_request(ip, port, uri, "OPTIONS", timeout, abort) ||
            _send_rtsp_request(ip, port, uri, "DESCRIBE", timeout, abort))
            found.push_back(row);
    }
    return found;
}
