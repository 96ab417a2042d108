// web_clock.cpp - the calendar time: the browser's clock.
#include "machine/services.h"
#include "machine/web/web_page.h"

uint32_t calendar_seconds()
{
    return page_calendar_seconds();
}
