// cycle.h - one frame of the animation, and the range end of -9.
#ifndef HUEWAVE_PALETTE_CYCLE_H
#define HUEWAVE_PALETTE_CYCLE_H

#include <cstdint>

#include "common/screen_buffer.h"

// Waits wait_ms, then rotates live entries start..end: entry i takes the
// color of entry start + ((i + step) mod n), n = end - start + 1, read from
// a copy taken first. An empty range (end < start) changes nothing. All 256
// registers are loaded afterwards in every case.
void cycle_palette(int16_t start, int16_t end, int16_t step, uint16_t wait_ms);

// The cycler's own copy of live_palette, taken at the start of every frame;
// declared here only for tests to look at.
extern PaletteTable scratch_palette;

// A fresh range end for random mode: (192 * draw) / 32768, 0..191.
int16_t draw_range_end();

#endif
