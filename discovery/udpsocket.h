#pragma once

#include <sys/socket.h>
#include <unistd.h>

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
