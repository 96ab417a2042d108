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

int64_t at_least_0(int64_t t)
{
    return t > 0 ? t : 0;
}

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
    int64_t refresh = next_refresh(pacing.clock, now_ns() - pacing.delay_late);
    pacing.delay_late = 0;
    paced_wait_until(pacing, refresh);
    if (pacing.showing) {  // (the pump may have seen the display go)
        pacing.show();
        pacing.show_lag = at_least_0(now_ns() - refresh);
    }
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
    int64_t start = now_ns();
    int64_t deadline = start + ms * ns_per_ms - pacing.show_lag;
    pacing.show_lag = 0;
    pacing.delay_late = 0;
    if (ms == 0 || deadline <= start)
        return;
    paced_wait_until(pacing, deadline);
    int64_t late = now_ns() - deadline;
    pacing.delay_late = late > 0 ? late : 0;
}
