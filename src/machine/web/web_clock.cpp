// web_clock.cpp - the calendar time and the steady clock: the browser's.
#include <emscripten/emscripten.h>

#include "machine/host/host_clock.h"
#include "machine/services.h"
#include "machine/web/web_page.h"

uint32_t calendar_seconds()
{
    return page_calendar_seconds();
}

// performance.now(): milliseconds, fractions included, never going back.
int64_t now_ns()
{
    return static_cast<int64_t>(emscripten_get_now() * 1e6);
}
