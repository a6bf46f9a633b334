#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A TCP server that answers each request as a test scripts it, in turn on
// each connection: the answer
// comes in one or more pieces (sent apart), or the connection is closed at
// once, or left silent. Listens on 127.0.0.1 or on an address inside a
// network namespace; its own thread serves every connection.
class ScriptedRtspServer
{
public:
    struct Answer {
        enum class Kind { Send, Close, Silent } kind = Kind::Send;
        std::vector<std::string> pieces;
    };
    // Given the request text; called on the server's thread.
    using Script = std::function<Answer(const std::string& request)>;

    static Answer send(std::string text) { return {Answer::Kind::Send, {std::move(text)}}; }
    static Answer close_at_once() { return {Answer::Kind::Close, {}}; }
    static Answer silent() { return {Answer::Kind::Silent, {}}; }

    // Port 0 picks a free one. `netns` names a namespace under /run/netns.
    ScriptedRtspServer(Script script, std::vector<uint16_t> ports = {0},
                       const std::string& address = "127.0.0.1", const std::string& netns = {});
    ~ScriptedRtspServer();

    bool listening() const { return !_listeners.empty(); }
    uint16_t port(std::size_t i = 0) const { return _ports.at(i); }
    std::vector<std::string> requests() const;
    int connections() const { return _connections; }
    // The most connections that were open at one time.
    int most_open() const { return _most_open; }
    // For each request, how many other open connections had sent nothing.
    std::vector<int> idle_at_requests() const;

private:
    void serve();

    Script _script;
    std::vector<int> _listeners;
    std::vector<uint16_t> _ports;
    int _wake[2] = {-1, -1};
    mutable std::mutex _lock;
    std::vector<std::string> _requests;
    std::vector<int> _idle_at_requests;
    std::atomic<int> _connections{0};
    std::atomic<int> _most_open{0};
    std::thread _thread;
};
