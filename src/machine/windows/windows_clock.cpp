// windows_clock.cpp - the calendar time on Windows.
#include <windows.h>

#include "machine/services.h"

uint32_t calendar_seconds()
{
    // FILETIME counts 100 ns from 1601; the program wants seconds from 1970.
    const uint64_t unix_epoch = 116444736000000000ull;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<uint32_t>((ticks - unix_epoch) / 10000000u);
}
