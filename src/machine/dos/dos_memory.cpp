// dos_memory.cpp - the memory functions the compiler may call on its own
// (for zeroing or copying aggregates); there is no C library under us.
#include <cstddef>

extern "C" {

void* memset(void* dest, int value, size_t count)
{
    void* d = dest;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return dest;
}

void* memcpy(void* dest, const void* src, size_t count)
{
    void* d = dest;
    asm volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(count) : : "memory");
    return dest;
}
}
