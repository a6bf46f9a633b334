#include "ssdpresponder.h"

#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

sockaddr_in address(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

} // namespace

SsdpResponder::SsdpResponder(std::vector<Reply> replies, const std::string& netns, uint16_t port)
    : _replies(std::move(replies)), _netns(netns), _port(port)
{
    std::thread maker([this] {
        if (!enter_netns(_netns))
            return;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const sockaddr_in bind_to = address("0.0.0.0", _port);
        ip_mreq join{};
        ::inet_pton(AF_INET, "239.255.255.250", &join.imr_multiaddr);
        ::inet_pton(AF_INET, "127.0.0.1", &join.imr_interface);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&bind_to), sizeof bind_to) != 0 ||
            ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
            ::close(fd);
            return;
        }
        for (const Reply& reply : _replies) {
            const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const sockaddr_in from = address(reply.from.c_str(), 0);
            ::bind(sender, reinterpret_cast<const sockaddr*>(&from), sizeof from);
            _senders.push_back(sender);
        }
        _listener = fd;
    });
    maker.join();
    if (_listener < 0 || ::pipe2(_wake, O_CLOEXEC) != 0)
        return;
    _thread = std::thread(&SsdpResponder::serve, this);
}

SsdpResponder::~SsdpResponder()
{
    if (_thread.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const auto ignored = ::write(_wake[1], &stop, 1);
        _thread.join();
    }
    for (const int fd : _senders)
        ::close(fd);
    for (const int fd : {_listener, _wake[0], _wake[1]})
        if (fd >= 0)
            ::close(fd);
}

std::vector<std::string> SsdpResponder::searches() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _searches;
}

void SsdpResponder::serve()
{
    for (;;) {
        pollfd fds[2] = {{_wake[0], POLLIN, 0}, {_listener, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[0].revents)
            return;
        char buffer[4096];
        sockaddr_in searcher{};
        socklen_t length = sizeof searcher;
        const ssize_t n = ::recvfrom(_listener, buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&searcher), &length);
        if (n < 0)
            continue;
        {
            std::lock_guard<std::mutex> guard(_lock);
            _searches.emplace_back(buffer, std::size_t(n));
        }
        for (std::size_t i = 0; i < _replies.size(); ++i) {
            // Waits for the delay unless the responder is being stopped.
            pollfd wake{_wake[0], POLLIN, 0};
            if (::poll(&wake, 1, int(_replies[i].delay.count())) > 0)
                return;
            std::string datagram = _replies[i].datagram;
            const std::string search(buffer, std::size_t(n));
            const std::size_t id = search.find("MessageID>");
            const std::size_t slot = datagram.find("{RelatesTo}");
            if (id != std::string::npos && slot != std::string::npos) {
                const std::size_t start = id + 10;
                datagram.replace(slot, 11, search.substr(start, search.find('<', start) - start));
            }
            ::sendto(_senders[i], datagram.data(), datagram.size(), 0,
                     reinterpret_cast<const sockaddr*>(&searcher), sizeof searcher);
        }
    }
}
