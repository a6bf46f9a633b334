/*
 * Ends the life of threads that may still be running: a finished one is deleted on the spot, a
 * running one is set to delete itself and noted in a list that a later wait goes through. A mutex
 * guards that list.
 */
#include "stream/threaddisposal.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <list>

namespace
{

// Threads handed to dispose_thread() that had not finished yet.
QMutex disposed_lock;
// A QPointer turns null once its thread is deleted, so the wait can skip the entry instead of
// touching a freed object.
std::list<QPointer<QThread>> disposed_threads;

} // namespace

void dispose_thread(QThread* thread)
{
    if (!thread)
        return;
    if (!thread->isRunning()) {
        delete thread;
        return;
    }
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have finished before the connection was made.
    if (!thread->isRunning())
        thread->deleteLater();
    QMutexLocker guard(&disposed_lock);
    disposed_threads.emplace_back(thread);
}

bool wait_for_disposed_threads(int ms)
{
    using Clock = std::chrono::steady_clock;
    // One deadline serves all threads: with `ms` at 2000 and 1500 spent on the first, the second
    // gets 500.
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    QMutexLocker guard(&disposed_lock);
    bool all_finished = true;
    for (auto& thread : disposed_threads) {
        if (!thread)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (!thread->wait(QDeadlineTimer(std::max<qint64>(0, left.count()))))
            all_finished = false;
    }
    return all_finished;
}
