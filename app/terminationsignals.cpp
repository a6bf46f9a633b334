/*
 * Carries SIGTERM and SIGINT from the signal handler to the event loop over a socket pair. The
 * handler writes the signal's number to end 0; a notifier on end 1 then runs take(), which emits
 * it. The pair is shared by the whole file because a handler is given no object, so one instance
 * at a time can own it.
 */
#include "app/terminationsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int signal_pipe[2] = {-1, -1};

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) {
        std::perror("Termination signals");
        return;
    }
    ::fcntl(signal_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(signal_pipe[1], F_SETFL, O_NONBLOCK);
    // The notifier is ready before the handlers go in, so even the first signal has a reader.
    _notifier = new QSocketNotifier(signal_pipe[1], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::take);
    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (signal_pipe[0] < 0)
        return;
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    // Default handling is back by now, so no new signal is sent through descriptors about to
    // close.
    delete _notifier;
    ::close(signal_pipe[0]);
    ::close(signal_pipe[1]);
    signal_pipe[0] = signal_pipe[1] = -1;
}

void TerminationSignals::handle(int signal_number)
{
    // Only what is safe inside a signal handler.
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    if (signal_pipe[0] >= 0)
        (void)!::write(signal_pipe[0], &byte, 1);
}

void TerminationSignals::take()
{
    unsigned char byte = 0;
    // Empties the socket: signals that came close together are each emitted, and the non-blocking
    // read ends the loop.
    while (::read(signal_pipe[1], &byte, 1) == 1)
        emit termination_requested(int(byte));
}
