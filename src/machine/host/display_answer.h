// display_answer.h - how long a desktop that took the connection is waited
// for before the window gives it up, and the wait.
//
// A display server that takes the connection and never says a word (a hung
// server, a tunnel whose far end is gone) would hold the window's start for
// ever, and a break with it: the libraries wait on it without a bound, and
// nobody reads a key then. So each window waits for the server's first word
// on its own, for display_answer_bound_ns at most and looking at the break
// as it waits. Given up, the run goes on on the display left; a break ends
// the wait at once, and the run with it.
#ifndef HUEWAVE_MACHINE_HOST_DISPLAY_ANSWER_H
#define HUEWAVE_MACHINE_HOST_DISPLAY_ANSWER_H

#include <cstdint>

#include "machine/host/host_clock.h"

// A server across a slow network answers in well under a second, a hung
// one never.
const int64_t display_answer_bound_ns = 5000 * ns_per_ms;

enum class DisplayWait {
    ready,       // the events asked for came
    closed,      // an error or a hang-up, and nothing to read
    timed_out,   // the deadline passed first
    broken_off,  // a break (host_break.h) came first
};

// Waits until fd has one of events (poll's), deadline (now_ns's clock)
// passes or a break comes, whichever is first.
DisplayWait wait_for_display(int fd, short events, int64_t deadline);

#endif
