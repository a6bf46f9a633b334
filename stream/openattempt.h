#pragma once

#include "stream/credentials.h"

#include "stream/streamsource.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// One run's attempt to create its capture, shared by the run and its opener
// thread. Whoever lets go last frees it, so an opener that outlives its run
// still has a place to put its result.
class OpenAttempt
{
public:
    enum class Outcome { Finished, TimedOut, Cancelled };

    explicit OpenAttempt(std::string url) : _url(std::move(url)), _secret(_url) {}

    const std::string& url() const { return _url; }

    // Opener side: hands over the source (or none) and an error text. An
    // abandoned attempt releases the source at once.
    void finish(std::unique_ptr<StreamSource> source, std::string error);

    // Run side: waits until the opener finished, the deadline passed, or
    // `keep_waiting` says no. Polls `keep_waiting` every few milliseconds.
    template <typename KeepWaiting>
    Outcome wait(std::chrono::steady_clock::time_point deadline, KeepWaiting keep_waiting);

    // Run side: gives up; a source already handed over is released.
    void abandon();

    // Run side, after Finished: takes the source and the error text.
    std::unique_ptr<StreamSource> take_source();
    std::string error() const;

private:
    const std::string _url;
    // Keeps log lines free of this URL's credentials while it is opened or read.
    const SecretScope _secret;
    mutable std::mutex _lock;
    std::condition_variable _woken;
    std::unique_ptr<StreamSource> _source;
    std::string _error;
    bool _finished = false;
    bool _abandoned = false;
};

template <typename KeepWaiting>
OpenAttempt::Outcome OpenAttempt::wait(std::chrono::steady_clock::time_point deadline,
                                       KeepWaiting keep_waiting)
{
    constexpr auto poll = std::chrono::milliseconds(5);
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        if (!keep_waiting())
            return Outcome::Cancelled;
        if (_finished)
            return Outcome::Finished;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Outcome::TimedOut;
        _woken.wait_until(guard, std::min(deadline, now + poll));
    }
}
