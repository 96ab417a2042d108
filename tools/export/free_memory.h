// free_memory.h - how much memory this process may still take: what the
// machine has available, within the limits set on the process and on its
// control group.
#ifndef HUEWAVE_EXPORT_FREE_MEMORY_H
#define HUEWAVE_EXPORT_FREE_MEMORY_H

#include <cstdint>

// Bytes, the least of: the kernel's MemAvailable, the room left under
// RLIMIT_AS and RLIMIT_DATA, and under the control group's memory.max.
// UINT64_MAX when none of them can be read.
uint64_t free_memory_bytes();

#endif
