#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// A TCP relay on 127.0.0.1 between the code under test and a real server, in
// a thread of its own. Freezing it stops all traffic, so that a client's read
// blocks as it would on a stalled camera; it also counts open client links.
class TcpRelay
{
public:
    explicit TcpRelay(uint16_t upstream_port);
    ~TcpRelay();

    uint16_t port() const { return _port; }
    void set_frozen(bool frozen) { _frozen = frozen; }
    int open_clients() const { return _open_clients; }
    int accepted_clients() const { return _accepted; }

private:
    void pump();

    uint16_t _upstream_port;
    uint16_t _port = 0;
    int _listener = -1;
    int _wake[2] = {-1, -1};
    std::atomic<bool> _frozen{false};
    std::atomic<int> _open_clients{0};
    std::atomic<int> _accepted{0};
    std::thread _thread;
};
