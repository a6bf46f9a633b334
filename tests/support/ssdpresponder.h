#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Answers SSDP searches on the loopback interface of a test's network
// namespace: joined to the group on "lo", it replies to each search by
// unicast with the scripted datagrams, each from its own 127.x sender address
// and after its own delay.
class SsdpResponder
{
public:
    struct Reply {
        std::string from; // a 127.x address, the answer's sender
        std::string datagram;
        std::chrono::milliseconds delay{0}; // after the search, or after the reply before
    };

    // `port` 3702 answers WS-Discovery probes instead: there "{RelatesTo}" in
    // a reply stands for the MessageID of the probe it answers.
    SsdpResponder(std::vector<Reply> replies, const std::string& netns, uint16_t port = 1900);
    ~SsdpResponder();

    bool ready() const { return _listener >= 0; }
    std::vector<std::string> searches() const;

private:
    void serve();

    std::vector<Reply> _replies;
    std::string _netns;
    uint16_t _port;
    int _listener = -1;
    std::vector<int> _senders;
    int _wake[2] = {-1, -1};
    mutable std::mutex _lock;
    std::vector<std::string> _searches;
    std::thread _thread;
};
