/*
 * Seeding replaces the one file-wide state; each draw advances it a step.
 */
#include "common/random.h"

static uint32_t random_state;

void seed_random(uint16_t seed)
{
    random_state = seed;
}

int16_t draw_random()
{
    random_state = random_state * 22695477ul + 1ul;
    return static_cast<int16_t>((random_state >> 16) & 0x7fffu);
}
