/*
 * Makes network namespaces by running `ip` and moves threads into them with setns().
 * TestNamespaces keeps its first error, after which add() and ip() do nothing more, so a test can
 * make several calls and check ready() once. Membership belongs to a thread, not the process, so a
 * NetnsScope must be destroyed on the thread that made it.
 */
#include "netns.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace
{

// Runs a program and waits for it; true when it exits with 0.
bool run(const std::vector<std::string>& argv, std::string* error)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The program's output is dropped, so an error holds just the command, such as "failed: ip
        // netns add cam-4711". If the program cannot be started, the child exits with 127, which
        // counts as a failure too.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok && error && error->empty()) {
        *error = "failed:";
        for (const std::string& a : argv)
            *error += " " + a;
    }
    return ok;
}

} // namespace

TestNamespaces::~TestNamespaces()
{
    for (auto it = _made.rbegin(); it != _made.rend(); ++it)
        run({"ip", "netns", "delete", *it}, nullptr);
}

std::string TestNamespaces::add(const std::string& name)
{
    const std::string full = name + "-" + std::to_string(::getpid());
    if (!ready())
        return full;
    if (::geteuid() != 0) {
        _error = "network namespaces need root";
        return full;
    }
    // This normally fails because there is no leftover, so its error must not reach `_error`.
    run({"ip", "netns", "delete", full}, nullptr); // a leftover of an earlier run
    if (!run({"ip", "netns", "add", full}, &_error))
        return full;
    // Noted before the loopback is set up, so the namespace is deleted even if that step fails.
    _made.push_back(full);
    ip({"link", "set", "lo", "up"}, full);
    return full;
}

bool TestNamespaces::ip(const std::vector<std::string>& arguments, const std::string& netns)
{
    if (!ready())
        return false;
    std::vector<std::string> argv{"ip"};
    if (!netns.empty())
        argv.insert(argv.end(), {"-n", netns});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, &_error);
}

bool enter_netns(const std::string& netns)
{
    const int fd = ::open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
    return entered;
}

bool run_in_netns(const std::string& netns, const std::function<void()>& work)
{
    bool entered = false;
    std::thread inside([&] {
        entered = enter_netns(netns);
        if (entered)
            work();
    });
    // `work` and `entered` are used by reference, so the thread must end before this function
    // returns.
    inside.join();
    return entered;
}

NetnsScope::NetnsScope(const std::string& netns)
{
    // The thread's own entry is needed: /proc/self would give the main thread's namespace.
    _home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    _entered = _home >= 0 && enter_netns(netns);
}

NetnsScope::~NetnsScope()
{
    if (_entered)
        ::setns(_home, CLONE_NEWNET);
    if (_home >= 0)
        ::close(_home);
}
