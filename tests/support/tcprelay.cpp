#include "tcprelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace
{

int connect_loopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

TcpRelay::TcpRelay(uint16_t upstream_port) : _upstream_port(upstream_port)
{
    _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(_listener, 16) != 0 ||
        ::getsockname(_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return;
    _port = ntohs(addr.sin_port);
    if (::pipe2(_wake, O_CLOEXEC) != 0)
        return;
    _thread = std::thread(&TcpRelay::pump, this);
}

TcpRelay::~TcpRelay()
{
    if (_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto ignored = ::write(_wake[1], &stop, 1);
        _thread.join();
    }
    for (int fd : {_listener, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
}

void TcpRelay::pump()
{
    struct Link {
        int client;
        int server;
    };
    std::vector<Link> links;
    std::vector<char> buffer(64 * 1024);
    auto close_link = [this](Link& link) {
        ::close(link.client);
        ::close(link.server);
        --_open_clients;
    };

    for (;;) {
        std::vector<pollfd> fds{{_wake[0], POLLIN, 0}, {_listener, POLLIN, 0}};
        const bool frozen = _frozen;
        for (const Link& link : links) {
            fds.push_back({link.client, short(frozen ? 0 : POLLIN), 0});
            fds.push_back({link.server, short(frozen ? 0 : POLLIN), 0});
        }
        if (::poll(fds.data(), fds.size(), 20) < 0)
            break;
        if (fds[0].revents)
            break;
        const std::size_t polled = links.size();
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ++_accepted;
                const int server = connect_loopback(_upstream_port);
                if (server < 0)
                    ::close(client);
                else {
                    links.push_back({client, server});
                    ++_open_clients;
                }
            }
        }
        std::vector<Link> kept(links.begin() + std::ptrdiff_t(polled), links.end());
        for (std::size_t i = 0; i < polled; ++i) {
            Link link = links[i];
            bool alive = true;
            for (int side = 0; side < 2 && alive; ++side) {
                const pollfd& p = fds[2 + 2 * i + std::size_t(side)];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from = side == 0 ? link.client : link.server;
                const int to = side == 0 ? link.server : link.client;
                const ssize_t got = ::recv(from, buffer.data(), buffer.size(), 0);
                if (got <= 0 || ::send(to, buffer.data(), std::size_t(got), MSG_NOSIGNAL) != got)
                    alive = false;
            }
            if (alive)
                kept.push_back(link);
            else
                close_link(link);
        }
        links.swap(kept);
    }
    for (Link& link : links)
        close_link(link);
}
