#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// The IPv4 UDP socket of one search, closed on every way out.
class UdpSocket
{
public:
    UdpSocket() : _fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~UdpSocket()
    {
        if (_fd >= 0)
            ::close(_fd);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    int fd() const { return _fd; }

private:
    int _fd;
};

// The destination of a search sent to the multicast `group` ("239.…") on `port`.
inline sockaddr_in multicast_destination(const char* group, uint16_t port)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(port);
    ::inet_pton(AF_INET, group, &destination.sin_addr);
    return destination;
}
