// refresh_clock.h - a display's 70 Hz refresh, kept on a steady clock.
//
// The VGA showed the screen 70 times a second. A display that plays its
// part shows a register load at the next refresh and returns after it, so a
// frame loop with no delay runs one frame per refresh; pixels painted
// between loads show at the next refresh a key poll passes. A driver's
// vsync is never relied on. Times are nanoseconds of the display's steady
// clock.
#ifndef HUEWAVE_MACHINE_HOST_REFRESH_CLOCK_H
#define HUEWAVE_MACHINE_HOST_REFRESH_CLOCK_H

#include <cstdint>

struct RefreshClock {
    int64_t origin;  // refresh n is at origin + n / 70 s
    int64_t shown;   // the refresh the screen was last shown at
};

const int64_t refresh_hz = 70;
const int64_t refresh_ns_per_s = 1000000000;

// The mode set: refresh 0 is now.
inline void start_refreshes(RefreshClock& clock, int64_t now)
{
    clock.origin = now;
    clock.shown = 0;
}

inline int64_t refreshes_by(const RefreshClock& clock, int64_t t)
{
    return (t - clock.origin) * refresh_hz / refresh_ns_per_s;
}

// When the refresh after now is, at which a register load made now shows
// (never one already shown); it counts as shown.
inline int64_t next_refresh(RefreshClock& clock, int64_t now)
{
    int64_t next = refreshes_by(clock, now) + 1;
    if (next <= clock.shown)
        next = clock.shown + 1;
    clock.shown = next;
    return clock.origin + next * refresh_ns_per_s / refresh_hz;
}

// True, once per refresh, when one has come since the screen was shown.
inline bool refresh_passed(RefreshClock& clock, int64_t now)
{
    int64_t refresh = refreshes_by(clock, now);
    if (refresh <= clock.shown)
        return false;
    clock.shown = refresh;
    return true;
}

// A show that ended at t counts for every refresh it outlasted, so a slow
// show (a large window on a slow machine) still leaves the painter the next
// refresh instead of showing again at once.
inline void shown_until(RefreshClock& clock, int64_t t)
{
    int64_t refresh = refreshes_by(clock, t);
    if (refresh > clock.shown)
        clock.shown = refresh;
}

#endif
