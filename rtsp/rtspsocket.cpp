/*
 * Carries the RTSP byte stream over one non-blocking TCP socket, so that waiting for the peer
 * happens in poll, with a bound. connect() tries the looked-up addresses in turn and keeps the
 * first that answers in `_fd`; write() and read() work on that descriptor and return -1 while
 * there is none. close() may be called repeatedly, and connect() begins with it, so a reconnect
 * does not leak the old socket.
 */
#include "rtsp/rtspsocket.h"

extern "C" {
#include <libavutil/error.h>
}

#include <algorithm>
#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The step of the wait for a connection: a stop is seen within it.
constexpr int STEP_MS = 50;

// The same causes as the library's own errors.
OpenFailure failure_of_errno(int error)
{
    return classify_open_error(AVERROR(error), {});
}

// True when the socket is ready or has an error to report, which the next send or recv then
// returns. A negative wait is raised to 0, since poll would take it as no limit.
bool wait_for(int fd, short events, int wait_ms)
{
    pollfd waiting{fd, events, 0};
    return poll(&waiting, 1, std::max(0, wait_ms)) > 0;
}

} // namespace

RtspSocket::RtspSocket(std::string host, std::string port)
    : _host(std::move(host)), _port(std::move(port))
{
}

RtspSocket::~RtspSocket()
{
    close();
}

OpenFailure RtspSocket::connect(const std::atomic<bool>& running, Clock::time_point deadline)
{
    close();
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
        // Stored before the outcome is known, so that close() releases it on each failing path;
        // after the loop `_fd` is set only if an address connected.
        _fd = fd;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0)
            break;
        if (errno != EINPROGRESS) {
            failure = failure_of_errno(errno);
            close();
            continue;
        }
        pollfd waiting{fd, POLLOUT, 0};
        int ready = 0;
        while (ready == 0) {
            if (!running || Clock::now() >= deadline) {
                close();
                return OpenFailure::TimedOut;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // With 120 ms left the polls wait up to 50, 50 and 20 ms, and `running` is looked at
            // before each.
            ready = poll(&waiting, 1, int(std::clamp<long long>(left.count(), 0, STEP_MS)));
            if (ready < 0 && errno == EINTR)
                ready = 0;
        }
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
            error = errno;
        if (error == 0)
            break;
        failure = failure_of_errno(error);
        close();
    }
    if (_fd < 0)
        return failure;
    const int on = 1;
    setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return OpenFailure::None;
}

void RtspSocket::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

long RtspSocket::write(const char* data, std::size_t size, int wait_ms)
{
    if (_fd < 0)
        return -1;
    // Tries at once, waits only if the socket has no room, then tries once more; one call
    // therefore waits at most once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t written = ::send(_fd, data, size, MSG_NOSIGNAL);
        if (written >= 0)
            return long(written);
        if (errno != EAGAIN && errno != EINTR)
            return -1;
        if (attempt == 0 && !wait_for(_fd, POLLOUT, wait_ms))
            return 0;
    }
    return 0;
}

long RtspSocket::read(char* buffer, std::size_t size, int wait_ms)
{
    if (_fd < 0)
        return -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t got = ::recv(_fd, buffer, size, 0);
        if (got > 0)
            return long(got);
        // recv gives 0 when the peer has closed its side, unlike the 0 returned below for nothing
        // yet.
        if (got == 0 || (errno != EAGAIN && errno != EINTR))
            return -1;
        if (attempt == 0 && !wait_for(_fd, POLLIN, wait_ms))
            return 0;
    }
    return 0;
}
