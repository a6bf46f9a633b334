#include "discovery/tcpsocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds SLICE(100);

// Waits for `events` on `fd` until the deadline, the abort flag, or an error.
bool wait_for(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* abort)
{
    for (;;) {
        if (abort && abort->load())
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, int(std::min(left, SLICE).count()));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

TcpSocket::~TcpSocket()
{
    close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : _fd(other._fd)
{
    other._fd = -1;
}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept
{
    if (this != &other) {
        close();
        _fd = other._fd;
        other._fd = -1;
    }
    return *this;
}

void TcpSocket::close()
{
    if (_fd >= 0)
        ::close(_fd);
    _fd = -1;
}

TcpSocket TcpSocket::connect(const std::string& ipv4, uint16_t port,
                             std::chrono::milliseconds timeout, const std::atomic<bool>* abort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1)
        return {};
    TcpSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.is_open())
        return {};
    const auto deadline = Clock::now() + timeout;
    if (::connect(socket._fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return socket;
    if (errno != EINPROGRESS || !wait_for(socket._fd, POLLOUT, deadline, abort))
        return {};
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket._fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return {};
    return socket;
}

bool TcpSocket::send_all(const std::string& data, std::chrono::milliseconds timeout,
                         const std::atomic<bool>* abort)
{
    const auto deadline = Clock::now() + timeout;
    std::size_t sent = 0;
    while (is_open() && sent < data.size()) {
        const ssize_t n = ::send(_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) &&
            wait_for(_fd, POLLOUT, deadline, abort))
            continue;
        return false;
    }
    return is_open();
}

std::string TcpSocket::receive_once(std::size_t max_bytes, std::chrono::milliseconds timeout,
                                    bool* ok, const std::atomic<bool>* abort)
{
    if (ok)
        *ok = false;
    if (!is_open() || !wait_for(_fd, POLLIN, Clock::now() + timeout, abort))
        return {};
    std::string buffer(max_bytes, '\0');
    const ssize_t n = ::recv(_fd, buffer.data(), max_bytes, 0);
    if (n < 0)
        return {};
    if (ok)
        *ok = true;
    buffer.resize(std::size_t(n));
    return buffer;
}
