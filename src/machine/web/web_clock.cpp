// web_clock.cpp - the calendar time and the steady clock: the browser's.
#include "machine/web/web_clock.h"

#include <emscripten/emscripten.h>

#include "machine/host/host_clock.h"
#include "machine/services.h"
#include "machine/web/web_page.h"

namespace {

bool catching_up;      // hidden, or not yet caught up since
int64_t caught_up_to;  // the clock the program sees meanwhile

// performance.now(): milliseconds, fractions included, never going back.
int64_t browser_now_ns()
{
    return static_cast<int64_t>(emscripten_get_now() * 1e6);
}

void sleep_for(int64_t ns)
{
    if (ns > 0)
        page_sleep(static_cast<uint32_t>((ns + ns_per_ms - 1) / ns_per_ms));
}

}  // namespace

uint32_t calendar_seconds()
{
    return page_calendar_seconds();
}

// Never ahead of the browser's: caught_up_to is only ever a deadline the
// browser's clock has passed.
int64_t now_ns()
{
    return catching_up ? caught_up_to : browser_now_ns();
}

void web_sleep_until(int64_t deadline)
{
    bool hidden = page_hidden();
    if (hidden && !catching_up) {
        catching_up = true;
        caught_up_to = browser_now_ns();
    }
    if (!catching_up)
        return sleep_for(deadline - browser_now_ns());
    int64_t left = deadline - browser_now_ns();
    if (left > 0 && !hidden) {
        catching_up = false;  // shown, and on time again
        return sleep_for(left);
    }
    sleep_for(left);
    if (deadline > caught_up_to)
        caught_up_to = deadline;
}
