#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// One IPv4 TCP connection, closed when the object goes. Every blocking step
// waits at most its own time-out, in short slices so that an abort flag ends
// it early; any failure leaves the socket closed.
class TcpSocket
{
public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to `ipv4` (dotted decimal) and `port`; a closed socket on failure.
    static TcpSocket connect(const std::string& ipv4, uint16_t port,
                             std::chrono::milliseconds timeout,
                             const std::atomic<bool>* abort = nullptr);

    bool is_open() const { return _fd >= 0; }
    // Sends all of `data`; a peer that has gone makes it fail, never a signal.
    bool send_all(const std::string& data, std::chrono::milliseconds timeout,
                  const std::atomic<bool>* abort = nullptr);
    // One receive of at most `max_bytes`: empty when the peer closed at once or
    // nothing came in time; `ok` tells a closed or failed connection apart.
    std::string receive_once(std::size_t max_bytes, std::chrono::milliseconds timeout,
                             bool* ok = nullptr, const std::atomic<bool>* abort = nullptr);
    void close();

private:
    explicit TcpSocket(int fd) : _fd(fd) {}
    int _fd = -1;
};
