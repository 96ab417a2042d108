// random.h - the program's one random sequence.
//
// A 32-bit linear congruential state; each draw yields bits 16..30 of the
// new state, 0..32767. Seeded with 0 the first draws are 0, 346, 130, 10982.
#ifndef HUEWAVE_COMMON_RANDOM_H
#define HUEWAVE_COMMON_RANDOM_H

#include <cstdint>

void seed_random(uint16_t seed);
int16_t draw_random();

#endif
