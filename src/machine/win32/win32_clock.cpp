// win32_clock.cpp - the calendar time and the steady clock on Windows.
#include <windows.h>

#include "machine/host/host_clock.h"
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

int64_t now_ns()
{
    static LARGE_INTEGER counter_hz;
    if (counter_hz.QuadPart == 0)
        QueryPerformanceFrequency(&counter_hz);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    const int64_t ns_per_s = 1000000000;
    int64_t hz = counter_hz.QuadPart;
    return count.QuadPart / hz * ns_per_s + count.QuadPart % hz * ns_per_s / hz;
}

void sleep_until_ns(int64_t deadline)
{
    int64_t now = now_ns();
    if (now < deadline)
        Sleep(static_cast<DWORD>((deadline - now + ns_per_ms - 1) / ns_per_ms));
}
