// display_answer.cpp - a wait on a display server's connection, bounded and
// given up at a break.
#include "machine/host/display_answer.h"

#include <poll.h>

#include "machine/host/host_break.h"

namespace {

// How often a wait looks at the break. A signal interrupts poll, but one
// that came just before poll began would otherwise sit out the bound.
const int break_look_ms = 20;

}  // namespace

DisplayWait wait_for_display(int fd, short events, int64_t deadline)
{
    for (;;) {
        if (break_pending())
            return DisplayWait::broken_off;
        const int64_t left_ns = deadline - now_ns();
        if (left_ns <= 0)
            return DisplayWait::timed_out;
        const int64_t left_ms = left_ns / ns_per_ms + 1;
        pollfd p = {fd, events, 0};
        if (poll(&p, 1, left_ms < break_look_ms ? static_cast<int>(left_ms) : break_look_ms) <= 0)
            continue;  // nothing yet, or a signal: the break is looked at again
        if (p.revents & events)
            return DisplayWait::ready;
        return DisplayWait::closed;
    }
}
