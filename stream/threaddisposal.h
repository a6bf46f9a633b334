#pragma once

class QThread;

// Deletes a thread object at once when its thread has finished, otherwise
// as soon as it finishes: a thread is never destroyed while it runs.
void dispose_thread(QThread* thread);
// Waits up to `ms` for every disposed thread that still runs; false when
// some still run (the process must then end without destroying them).
bool wait_for_disposed_threads(int ms);
