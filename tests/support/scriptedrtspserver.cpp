/*
 * Serves scripted answers over TCP from one thread built around poll(). The constructor makes the
 * listening sockets and a wake pipe, then starts serve(), which accepts connections, gathers bytes
 * until request_length() finds a whole request, logs it and sends what the script returns. Tests
 * read the log as copies taken under _lock. The destructor writes to the pipe and joins the thread
 * before it closes the listeners, so serve() doesn't poll a closed descriptor.
 */
#include "scriptedrtspserver.h"

#include "netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>

namespace
{

// Makes a listening socket in the calling thread's network namespace.
int listen_on(const std::string& address, uint16_t port, uint16_t* bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
    socklen_t len = sizeof addr;
    // getsockname() reads the address back, since with port 0 the kernel picks the port during
    // bind().
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *bound = ntohs(addr.sin_port);
    return fd;
}

} // namespace

ScriptedRtspServer::ScriptedRtspServer(Script script, std::vector<uint16_t> ports,
                                       const std::string& address, const std::string& netns)
    : _script(std::move(script))
{
    // Sockets keep the namespace they were made in, so a short-lived thread
    // that enters the namespace makes them and the server thread serves them.
    std::thread maker([&] {
        if (!netns.empty() && !enter_netns(netns))
            return;
        for (const uint16_t port : ports) {
            uint16_t bound = 0;
            const int fd = listen_on(address, port, &bound);
            if (fd < 0)
                break;
            _listeners.push_back(fd);
            _ports.push_back(bound);
        }
    });
    maker.join();
    // All or nothing: if two ports are asked for and the second fails, the first socket is closed
    // too and listening() is false. The join above makes the vectors safe to read here without a
    // lock.
    if (_listeners.size() != ports.size() || ::pipe2(_wake, O_CLOEXEC) != 0) {
        for (const int fd : _listeners)
            ::close(fd);
        _listeners.clear();
        return;
    }
    _thread = std::thread(&ScriptedRtspServer::serve, this);
}

ScriptedRtspServer::~ScriptedRtspServer()
{
    if (_thread.joinable()) {
        const char stop = 1;
        // The byte makes the pipe readable, which ends the poll() loop. An answer being sent is
        // finished first, so the join can take as long as its pauses.
        [[maybe_unused]] const auto ignored = ::write(_wake[1], &stop, 1);
        _thread.join();
    }
    for (const int fd : _listeners)
        ::close(fd);
    for (const int fd : _wake)
        if (fd >= 0)
            ::close(fd);
}

std::vector<std::string> ScriptedRtspServer::requests() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _requests;
}

// Entry i belongs to entry i of requests(), as both are appended under one lock.
std::vector<int> ScriptedRtspServer::idle_at_requests() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _idle_at_requests;
}

namespace
{

// A request is whole at the end of its head, and of its body when the head
// announces one (Content-Length, as an HTTP POST has). Its length then; 0
// while it is not whole.
std::size_t request_length(const std::string& received)
{
    const std::size_t head_end = received.find("\r\n\r\n");
    if (head_end == std::string::npos)
        return 0;
    std::string head = received.substr(0, head_end);
    for (char& c : head)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t field = head.find("\r\ncontent-length:");
    if (field == std::string::npos)
        return head_end + 4;
    // 17 is the length of "\r\ncontent-length:"; strtoul() skips the blank after it. With the head
    // ending at 40 and a length of 10, the request is whole at 54 bytes, and 53 still give 0.
    const std::size_t length = std::strtoul(head.c_str() + field + 17, nullptr, 10);
    return received.size() >= head_end + 4 + length ? head_end + 4 + length : 0;
}

} // namespace

void ScriptedRtspServer::serve()
{
    struct Connection {
        int fd;
        std::string received;
        bool spoke = false; // sent something
        // Set by a Close or Silent answer. Later bytes are still received, so that the peer's
        // close is noticed, but they are no longer parsed.
        bool answered = false;
    };
    std::vector<Connection> open;
    for (;;) {
        // The order of the slots matters: the pipe, the listeners, then the connections. With two
        // listeners, connection 0 is in slot 3, which is the index used below.
        std::vector<pollfd> fds{{_wake[0], POLLIN, 0}};
        for (const int fd : _listeners)
            fds.push_back({fd, POLLIN, 0});
        for (const Connection& c : open)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 50) < 0 || fds[0].revents)
            break;
        // Connections accepted in this round have no slot in fds yet, so only the first `polled`
        // are checked; the newer ones go straight into `kept`.
        const std::size_t polled = open.size();
        for (std::size_t i = 0; i < _listeners.size(); ++i) {
            if (!(fds[1 + i].revents & POLLIN))
                continue;
            const int fd = ::accept4(_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            open.push_back({fd, {}, false, false});
            ++_connections;
            if (int(open.size()) > _most_open)
                _most_open = int(open.size());
        }
        std::vector<Connection> kept(open.begin() + std::ptrdiff_t(polled), open.end());
        for (std::size_t i = 0; i < polled; ++i) {
            Connection c = open[i];
            const short events = fds[1 + _listeners.size() + i].revents;
            bool keep = true;
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[4096];
                const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
                // Zero means the peer closed, a negative value an error. Either way the connection
                // goes, along with any unfinished request.
                if (n <= 0)
                    keep = false;
                else
                    c.received.append(buffer, std::size_t(n));
                c.spoke = c.spoke || n > 0;
            }
            // Requests are answered in turn, as long as the script sends
            // answers; after a silent one or a close, no more.
            std::size_t length = 0;
            // One receive can hold several requests, or part of one. Each pass cuts one whole
            // request off the front and leaves the rest for the next.
            while (keep && !c.answered && (length = request_length(c.received)) > 0) {
                int idle = 0;
                for (std::size_t k = 0; k < polled; ++k)
                    idle += k != i && !open[k].spoke;
                const std::string request = c.received.substr(0, length);
                c.received.erase(0, length);
                {
                    // The lock is released before the script runs, so a script may call requests()
                    // without a deadlock.
                    std::lock_guard<std::mutex> guard(_lock);
                    _requests.push_back(request);
                    _idle_at_requests.push_back(idle);
                }
                const Answer answer = _script(request);
                if (answer.kind != Answer::Kind::Send)
                    c.answered = true;
                if (answer.kind == Answer::Kind::Close)
                    keep = false;
                // Three pieces take two pauses, 160 ms, during which the other connections wait
                // too. A Close answer with pieces sends them before the connection is closed.
                // MSG_NOSIGNAL keeps a vanished peer from ending the process with SIGPIPE.
                for (std::size_t p = 0; p < answer.pieces.size(); ++p) {
                    if (p > 0) // apart, so that they reach the peer as separate receives
                        std::this_thread::sleep_for(std::chrono::milliseconds(80));
                    ::send(c.fd, answer.pieces[p].data(), answer.pieces[p].size(), MSG_NOSIGNAL);
                }
            }
            if (keep)
                kept.push_back(c);
            else
                ::close(c.fd);
        }
        open.swap(kept);
    }
    for (const Connection& c : open)
        ::close(c.fd);
}
