// posix_clock.cpp - the calendar time on a POSIX system.
#include <ctime>

#include "machine/services.h"

uint32_t calendar_seconds()
{
    return static_cast<uint32_t>(std::time(nullptr));
}
