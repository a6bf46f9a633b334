#include "rtsp/rtspresponse.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

// A session description is a few kilobytes; more is not an answer to us.
constexpr std::size_t HEAD_MAX = 64 * 1024;
constexpr std::size_t FIRST_LINE_MAX = 4096;
constexpr long BODY_MAX = 1024 * 1024;

std::string trimmed(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    return std::string(begin, end);
}

bool is_method_char(char c)
{
    return (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// How the first line begins: 1 an answer or a request, 0 not yet known,
// -1 neither.
int first_line_kind(const char* data, std::size_t size)
{
    static const char prefix[] = "RTSP/";
    const std::size_t compared = std::min(size, sizeof prefix - 1);
    if (std::memcmp(data, prefix, compared) == 0)
        return compared == sizeof prefix - 1 ? 1 : 0;
    // A request: a method in capitals, then a blank.
    std::size_t at = 0;
    while (at < size && is_method_char(data[at]))
        ++at;
    if (at == size)
        return 0;
    return at > 0 && data[at] == ' ' ? 1 : -1;
}

// Where the line that starts at `at` ends, and where the next one starts;
// false while its end has not come. A CR at the very end of the data ends
// its line (an LF after it, arriving later, is skipped as a blank line).
bool next_line(const char* data, std::size_t size, std::size_t at, std::size_t& end,
               std::size_t& next)
{
    for (std::size_t i = at; i < size; ++i) {
        if (data[i] == '\n') {
            end = i;
            next = i + 1;
            return true;
        }
        if (data[i] == '\r') {
            end = i;
            next = i + 1 < size && data[i + 1] == '\n' ? i + 2 : i + 1;
            return true;
        }
    }
    return false;
}

} // namespace

std::string RtspResponse::header(const std::string& name) const
{
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return {};
}

std::vector<std::string> RtspResponse::all(const std::string& name) const
{
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            values.push_back(value);
    return values;
}

bool RtspResponse::has(const std::string& name) const
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return strcasecmp(header.first.c_str(), name.c_str()) == 0;
    });
}

long RtspResponse::parse(const char* data, std::size_t size, RtspResponse& response)
{
    if (size == 0)
        return 0;
    const int kind = first_line_kind(data, size);
    if (kind < 0)
        return -1;
    std::size_t end = 0, next = 0;
    if (!next_line(data, size, 0, end, next)) {
        // Only text belongs in the first line.
        for (std::size_t i = 0; i < size; ++i)
            if (static_cast<unsigned char>(data[i]) < 0x20 && data[i] != '\t')
                return -1;
        return size > FIRST_LINE_MAX ? -1 : 0;
    }
    if (kind == 0 || end > FIRST_LINE_MAX)
        return -1;

    RtspResponse parsed;
    const std::string first(data, end);
    if (first.compare(0, 5, "RTSP/") == 0) {
        const auto space = first.find(' ');
        if (space == std::string::npos)
            return -1;
        char* number_end = nullptr;
        const long status = std::strtol(first.c_str() + space + 1, &number_end, 10);
        if (number_end == first.c_str() + space + 1 || status < 100 || status > 999)
            return -1;
        parsed.status = int(status);
    } else {
        // METHOD uri RTSP/1.0
        const auto space = first.find(' ');
        const auto version = first.rfind(" RTSP/");
        if (version == std::string::npos || version <= space)
            return -1;
        parsed.method = first.substr(0, space);
    }

    // The headers, up to a blank line.
    std::size_t at = next;
    for (;;) {
        if (!next_line(data, size, at, end, next))
            return size > HEAD_MAX ? -1 : 0;
        if (end == at)
            break;
        const char* line = data + at;
        const char* colon = static_cast<const char*>(std::memchr(line, ':', end - at));
        if (colon)
            parsed.headers.emplace_back(trimmed(line, colon), trimmed(colon + 1, data + end));
        at = next;
        if (at > HEAD_MAX)
            return -1;
    }
    const bool lone_cr_at_end = data[end] == '\r' && next == size;

    long length = 0;
    const std::string declared = parsed.header("Content-Length");
    if (!declared.empty()) {
        char* number_end = nullptr;
        length = std::strtol(declared.c_str(), &number_end, 10);
        if (number_end == declared.c_str() || length < 0 || length > BODY_MAX)
            return -1;
    }
    // A body that follows a CR at the end of the data may yet begin with
    // its LF: wait for it.
    if (length > 0 && lone_cr_at_end)
        return 0;
    const std::size_t total = next + std::size_t(length);
    if (size < total)
        return 0;
    parsed.body.assign(data + next, std::size_t(length));
    response = std::move(parsed);
    return long(total);
}

std::string RtspResponse::client_answer(const std::string& session) const
{
    const bool known = method == "OPTIONS" || method == "GET_PARAMETER" ||
                       (method == "SET_PARAMETER" && body.empty());
    std::string text = std::string("RTSP/1.0 ") + (known ? "200 OK" : "501 Not Implemented") +
                       "\r\nCSeq: " + header("CSeq") + "\r\n";
    if (method == "OPTIONS")
        text += "Public: OPTIONS, GET_PARAMETER\r\n";
    if (!session.empty())
        text += "Session: " + session + "\r\n";
    return text + "\r\n";
}
