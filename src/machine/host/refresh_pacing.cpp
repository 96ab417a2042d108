#include "machine/host/refresh_pacing.h"

#include "machine/host/host_break.h"
#include "machine/host/host_clock.h"
#include "machine/host/key_queue.h"

namespace {

// How often key_waiting looks at the events: often enough for a key to
// stop the painter at once, seldom enough to cost nothing.
const int64_t pump_interval_ns = 4 * ns_per_ms;
// How long read_key waits between looks at the queue.
const int64_t key_wait_ns = 10 * ns_per_ms;

void pump(RefreshPacing& pacing)
{
    pacing.pump();
    pacing.last_pump = now_ns();
}

}  // namespace

void start_showing(RefreshPacing& pacing)
{
    pacing.showing = true;
    start_refreshes(pacing.clock, now_ns());
    pacing.show();
    pump(pacing);
}

void stop_showing(RefreshPacing& pacing)
{
    pacing.showing = false;
}

void paced_wait_until(RefreshPacing& pacing, int64_t deadline)
{
    for (;;) {
        pump(pacing);
        if (pacing.last_pump >= deadline || break_pending())
            return;
        pacing.sleep_until(deadline);
    }
}

void show_at_next_refresh(RefreshPacing& pacing)
{
    if (!pacing.showing)
        return;
    paced_wait_until(pacing, next_refresh(pacing.clock, now_ns()));
    if (pacing.showing)  // (the pump may have seen the display go)
        pacing.show();
}

bool paced_key_waiting(RefreshPacing& pacing)
{
    if (key_queued())
        return true;
    int64_t now = now_ns();
    if (now - pacing.last_pump < pump_interval_ns)
        return false;
    pump(pacing);
    // Pixels written since the last refresh (the painter at work) show at
    // the next refresh, as on the CRT.
    if (pacing.showing && refresh_passed(pacing.clock, now)) {
        pacing.show();
        shown_until(pacing.clock, now_ns());
    }
    return key_queued();
}

uint8_t paced_read_key(RefreshPacing& pacing)
{
    while (!key_queued())
        paced_wait_until(pacing, now_ns() + key_wait_ns);
    return take_key();
}

void paced_delay_ms(RefreshPacing& pacing, uint16_t ms)
{
    if (ms > 0)
        paced_wait_until(pacing, now_ns() + ms * ns_per_ms);
}
