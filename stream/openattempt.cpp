/*
 * Passes a stream source from the thread that opens it to the run that waits for it, with one
 * mutex over the result and both flags. Whichever of finish() and abandon() comes second sees what
 * the first left, and releases a source nobody wants.
 */
#include "stream/openattempt.h"

void OpenAttempt::finish(std::unique_ptr<StreamSource> source, std::string error)
{
    std::unique_ptr<StreamSource> unwanted;
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_abandoned)
            unwanted = std::move(source);
        else {
            _source = std::move(source);
            _error = std::move(error);
        }
        _finished = true;
    }
    _woken.notify_all();
    // Released outside the lock: closing a stream can take a while.
    unwanted.reset();
}

void OpenAttempt::abandon()
{
    std::unique_ptr<StreamSource> unwanted;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _abandoned = true;
        unwanted = std::move(_source);
    }
    unwanted.reset();
}

std::unique_ptr<StreamSource> OpenAttempt::take_source()
{
    std::lock_guard<std::mutex> guard(_lock);
    // Leaves the attempt without a source, so a second call gives null.
    return std::move(_source);
}

std::string OpenAttempt::error() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _error;
}
