// posix_signals.h - ending a process from a signal handler.
#ifndef HUEWAVE_MACHINE_POSIX_POSIX_SIGNALS_H
#define HUEWAVE_MACHINE_POSIX_POSIX_SIGNALS_H

// From a handler of signal_number: puts back the signal's default action
// and raises it, so the process ends as the signal would have ended it
// (once the handler returns) and its parent sees which. Async-signal-safe.
void end_by_signal(int signal_number);

#endif
