#pragma once

#include <functional>
#include <string>
#include <vector>

// Network namespaces made for one test, deleted again when the object goes,
// also when the test fails. Needs root and iproute2; `ready()` says whether
// they could be made, `error()` why not.
class TestNamespaces
{
public:
    TestNamespaces() = default;
    ~TestNamespaces();
    TestNamespaces(const TestNamespaces&) = delete;
    TestNamespaces& operator=(const TestNamespaces&) = delete;

    // Makes a namespace "{name}-{pid}" with its loopback up; returns its name.
    std::string add(const std::string& name);
    // Runs `ip` with these arguments, inside `netns` when it is not empty.
    bool ip(const std::vector<std::string>& arguments, const std::string& netns = {});

    bool ready() const { return _error.empty(); }
    const std::string& error() const { return _error; }

private:
    std::vector<std::string> _made;
    std::string _error;
};

// Moves the calling thread into the namespace /run/netns/{netns}; sockets it
// makes from then on belong there, and so do the threads it starts.
bool enter_netns(const std::string& netns);

// Runs `work` on a thread that has entered `netns` (so do the threads it
// starts), and waits for it. False when the namespace cannot be entered.
bool run_in_netns(const std::string& netns, const std::function<void()>& work);

// Keeps the calling thread inside `netns` while it lives, and the threads and
// processes it starts meanwhile; then returns the thread to where it was.
class NetnsScope
{
public:
    explicit NetnsScope(const std::string& netns);
    ~NetnsScope();
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;

    bool entered() const { return _entered; }

private:
    int _home = -1;
    bool _entered = false;
};
