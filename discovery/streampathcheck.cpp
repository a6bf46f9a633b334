#include "discovery/streampathcheck.h"

#include "discovery/tcpsocket.h"

#include <algorithm>
#include <cctype>

namespace
{

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The status code of an "RTSP/1.0 NNN ..." answer; 0 when there is none.
int status_code(const std::string& answer)
{
    if (answer.rfind("RTSP/1.0 ", 0) != 0 || answer.size() < 12)
        return 0;
    const std::string code = answer.substr(9, 3);
    if (!std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isdigit(c); }))
        return 0;
    return std::stoi(code);
}

// The Content-Length of an answer's head; 0 when it has none.
std::size_t content_length(const std::string& head)
{
    const std::string text = lower(head);
    const std::size_t at = text.find("\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    std::size_t value = 0;
    for (std::size_t i = at + 16; i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            value = std::min<std::size_t>(value * 10 + std::size_t(text[i] - '0'),
                                          RTSP_DESCRIBE_MAX_BYTES);
        else if (text[i] != ' ' && text[i] != '\t')
            return 0;
    }
    return value;
}

} // namespace

bool describe_confirms_stream(const std::string& answer)
{
    const int code = status_code(answer);
    if (code == 401)
        return true;
    if (code != 200)
        return false;
    const std::size_t end_of_head = answer.find("\r\n\r\n");
    if (end_of_head == std::string::npos)
        return false;
    const std::string body = answer.substr(end_of_head + 4);
    std::size_t start = 0;
    while (start < body.size()) {
        const std::size_t end = body.find('\n', start);
        const std::string line = body.substr(start, end == std::string::npos ? end : end - start);
        if (line.rfind("m=video ", 0) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

std::string rtsp_describe(const std::string& ip, uint16_t port, const std::string& uri,
                          std::chrono::milliseconds timeout, const std::atomic<bool>* abort)
{
    if (abort && abort->load())
        return {};
    TcpSocket socket = TcpSocket::connect(ip, port, timeout, abort);
    if (!socket.is_open())
        return {};
    const std::string request = "DESCRIBE " + uri +
                                " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: IP Camera Player\r\n"
                                "Accept: application/sdp\r\n\r\n";
    if (!socket.send_all(request, timeout, abort))
        return {};
    std::string answer;
    while (answer.size() < RTSP_DESCRIBE_MAX_BYTES) {
        bool ok = true;
        const std::string more =
            socket.receive_once(RTSP_DESCRIBE_MAX_BYTES - answer.size(), timeout, &ok, abort);
        answer += more;
        const std::size_t end_of_head = answer.find("\r\n\r\n");
        if (end_of_head != std::string::npos &&
            answer.size() >= end_of_head + 4 + content_length(answer.substr(0, end_of_head)))
            break;
        if (!ok || more.empty())
            break;
    }
    return answer;
}

std::string verified_stream_path(const std::string& ip, uint16_t port,
                                 const std::vector<StreamCandidate>& candidates,
                                 std::chrono::milliseconds timeout, const std::atomic<bool>* abort)
{
    if (candidates.empty())
        return {};
    for (const StreamCandidate& candidate : candidates) {
        const std::string answer =
            rtsp_describe(ip, port, rtsp_request_uri(ip, port, candidate.path), timeout, abort);
        if (describe_confirms_stream(answer))
            return candidate.path;
        // A server that leaves DESCRIBE unanswered would cost the whole
        // time-out for every row: its first row stays the choice.
        if (answer.empty())
            break;
    }
    return candidates.front().path;
}
