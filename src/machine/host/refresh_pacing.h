// refresh_pacing.h - the VGA's pace for a display that refreshes itself.
//
// The desktop window (SDL), the Win32 window and the browser each play the
// VGA's part the same way, and this is that part, once: the screen shows at
// a steady 70 Hz refresh (refresh_clock.h) on the steady clock (now_ns); a
// register load waits for the next refresh and shows there, so a frame loop
// with no delay runs one frame per refresh; pixels painted between loads
// show at the next refresh a key poll passes; every wait keeps the
// display's events flowing, so it answers while the picture is painted and
// animated. A driver's vsync is never relied on.
//
// A display fills in its three system calls and leaves the rest zero, then
// calls these in its services:
//
//     set_graphics_mode:     (its window up)  start_showing(pacing)
//     set_text_mode:         stop_showing(pacing)  (then its window down)
//     load_color_registers:  (registers kept) show_at_next_refresh(pacing)
//     key_waiting, read_key, delay_ms: paced_key_waiting, paced_read_key,
//                            paced_delay_ms (a program's services.h: in
//                            paced_services.h, once)
//
// Keys reach the host's key queue (key_queue.h) from the display's pump; a
// pending break (host_break.h) cuts every wait short.
#ifndef HUEWAVE_MACHINE_HOST_REFRESH_PACING_H
#define HUEWAVE_MACHINE_HOST_REFRESH_PACING_H

#include <cstdint>

#include "machine/host/refresh_clock.h"

struct RefreshPacing {
    // Handles what the system has for the display now (events, messages,
    // key presses into the key queue); never waits.
    void (*pump)();
    // Sleeps until the steady clock reaches deadline, or less: the pacing
    // pumps and sleeps again until the deadline. A system that can wake on
    // its events does so; one that cannot sleeps in slices short enough for
    // a key to stop the painter at once.
    void (*sleep_until)(int64_t deadline);
    // Shows the screen through the registers as they are now.
    void (*show)();

    // The pacing's own.
    bool showing;  // between the mode set and the return to text
    RefreshClock clock;
    int64_t last_pump;
    // Time the VGA never took from the program, which the next step does
    // not count: how long after its refresh the last register load's show
    // returned (its wait's lateness and the drawing), for the delay that
    // follows; how late that delay's wait returned, for the load after it.
    int64_t show_lag = 0;
    int64_t delay_late = 0;
};

// The mode set: refresh 0 is now; the (black) screen shown, events taken.
void start_showing(RefreshPacing& pacing);
// The return to text: nothing more is shown or waited for.
void stop_showing(RefreshPacing& pacing);
// A register load: waits for the next refresh and shows there (the one
// after the delay before it ended, however late its wait returned).
// Returns at once while nothing shows.
void show_at_next_refresh(RefreshPacing& pacing);
// True when a key is waiting; looks at the events only every few
// milliseconds (the painter asks at every step), and shows what was painted
// when a refresh has passed.
bool paced_key_waiting(RefreshPacing& pacing);
// Waits for a key and takes it.
uint8_t paced_read_key(RefreshPacing& pacing);
// Waits ms, counted from the refresh of the register load just before it
// rather than from the end of its show; the program's own work since that
// show still counts. With show_at_next_refresh's rule, a frame loop's
// delay keeps the refreshes it asks for (-F one, -M five, -S eleven),
// however slow the display's drawing and the system's wake-ups.
void paced_delay_ms(RefreshPacing& pacing, uint16_t ms);
// Waits until the steady clock reaches deadline, pumping the events;
// a break ends the wait early.
void paced_wait_until(RefreshPacing& pacing, int64_t deadline);

#endif
