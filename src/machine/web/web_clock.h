// web_clock.h - the page's waits, which keep time while the page is hidden.
//
// A hidden page's timers are woken about once a second (or once a minute,
// after a while), so a wait for the next refresh would return far too
// late at every frame and the colours would stand still. While the page is
// hidden, and until it has caught up once it shows again, the steady clock
// the program sees (now_ns) moves to each wait's deadline as if the wait
// had returned on time, and only a deadline still ahead of the browser's
// clock goes back to the browser: at each of its late wake-ups the program
// runs through the refreshes that have passed, drawing nothing, and comes
// back where time has turned the colours, as a minimised window does.
#ifndef HUEWAVE_MACHINE_WEB_WEB_CLOCK_H
#define HUEWAVE_MACHINE_WEB_WEB_CLOCK_H

#include <cstdint>

// Waits until the steady clock reaches deadline (at once if it has).
void web_sleep_until(int64_t deadline);

#endif
