// test_support.h - small helpers the tests share.
#ifndef HUEWAVE_TESTS_TEST_SUPPORT_H
#define HUEWAVE_TESTS_TEST_SUPPORT_H

#include <cstdint>
#include <vector>

#include "common/screen_buffer.h"

// An independent copy of the random source, to know what draw n will be.
struct ReferenceRandom {
    uint32_t state;
    explicit ReferenceRandom(uint16_t seed) : state(seed) {}
    int draw()
    {
        state = state * 22695477u + 1u;
        return static_cast<int>((state >> 16) & 0x7fff);
    }
};

inline uint8_t pixel(const std::vector<uint8_t>& screen, int x, int y)
{
    return screen[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)];
}

inline bool on_border(int x, int y)
{
    return x < 2 || x == 319 || y < 2 || y == 199;
}

// FNV-1a, 64 bits: a stable fingerprint for a whole screen.
inline uint64_t fingerprint(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

// Seed 0, offset 0: the bytes every build must write (huewave and
// huewave-export alike). A change to the generator that alters picture
// files shows up here.
const uint64_t seed_zero_fingerprint = 0xfd86d1a4c826e1d4ull;

#endif
