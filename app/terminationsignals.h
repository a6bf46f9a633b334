#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT (logout, shutdown, Ctrl+C in a terminal) into a
// signal in the GUI thread, so that the program ends as its window's close
// button ends it: streams stopped, the list and the layout saved. The handler
// itself only writes a byte to a pipe; everything else runs in the event loop.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void termination_requested(int signal_number);

private:
    static void handle(int signal_number);
    void take();

    QSocketNotifier* _notifier = nullptr;
};
