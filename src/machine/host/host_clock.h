// host_clock.h - a steady clock and waits that sleep instead of spinning.
#ifndef HUEWAVE_MACHINE_HOST_HOST_CLOCK_H
#define HUEWAVE_MACHINE_HOST_HOST_CLOCK_H

#include <cstdint>

// Nanoseconds on a monotonic clock.
int64_t now_ns();
// Sleeps until the steady clock reaches deadline (returns at once if past).
void sleep_until_ns(int64_t deadline);

const int64_t ns_per_ms = 1000000;

#endif
