#include "machine/host/host_break.h"

#include <csignal>

static volatile std::sig_atomic_t break_signals;
static std::sig_atomic_t breaks_taken;

static void on_break(int)
{
    break_signals = break_signals + 1;
}

void install_break_handlers()
{
    struct sigaction action = {};
    action.sa_handler = on_break;
    action.sa_flags = SA_RESETHAND;  // the next one is not asked twice
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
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
