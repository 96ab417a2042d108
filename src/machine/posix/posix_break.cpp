// posix_break.cpp - SIGINT, SIGTERM, SIGHUP and SIGQUIT as the break key.
//
// The handlers stay for the whole run: a signal repeated while the run is
// ending is the same break again, not death half way through a save. Only
// a third one, for a run that does not end (a display that hangs), ends
// the process at once by the signal's own default action; a picture file
// being made is then simply never named.
#include "machine/host/host_break.h"

#include <csignal>

#include "machine/posix/posix_files.h"
#include "machine/posix/posix_signals.h"

static volatile std::sig_atomic_t break_signals;
static std::sig_atomic_t breaks_taken;

static const int break_signal_numbers[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static const std::sig_atomic_t signals_before_giving_up = 3;

static void on_break(int signal_number)
{
    break_signals = break_signals + 1;
    if (break_signals < signals_before_giving_up)
        return;
    drop_unfinished_files();
    end_by_signal(signal_number);
}

void end_by_signal(int signal_number)
{
    struct sigaction fatal = {};
    fatal.sa_handler = SIG_DFL;
    sigemptyset(&fatal.sa_mask);
    sigaction(signal_number, &fatal, nullptr);
    raise(signal_number);  // delivered as the handler returns
}

void install_break_handlers()
{
    break_signals = 0;
    breaks_taken = 0;
    struct sigaction action = {};
    action.sa_handler = on_break;
    sigemptyset(&action.sa_mask);
    for (int number : break_signal_numbers)
        sigaddset(&action.sa_mask, number);  // one count at a time
    for (int number : break_signal_numbers)
        sigaction(number, &action, nullptr);
}

bool break_pending()
{
    return break_signals != breaks_taken;
}

bool take_break()
{
    if (!break_pending())
        return false;
    breaks_taken = break_signals;
    return true;
}
