/*
 * Moves the picture's colors without writing a pixel: a range of the live palette is rotated
 * through a copy, then the whole table is loaded.
 */
#include "palette/cycle.h"

#include "common/random.h"
#include "machine/services.h"
#include "palette/ramp.h"

PaletteTable scratch_palette;

void cycle_palette(int16_t start, int16_t end, int16_t step, uint16_t wait_ms)
{
    delay_ms(wait_ms);

    for (uint16_t e = 0; e < palette_entries; ++e) {
        scratch_palette[e][0] = live_palette[e][0];
        scratch_palette[e][1] = live_palette[e][1];
        scratch_palette[e][2] = live_palette[e][2];
    }

    if (end >= start) {
        int16_t n = static_cast<int16_t>(end - start + 1);
        for (int16_t i = start; i <= end; ++i) {
            // i counts from start, not from zero: with 1..192 and step 1, entry 1 takes entry 3
            // and entry 191 wraps to entry 1.
            int16_t from = static_cast<int16_t>(start + (i + step) % n);
            live_palette[i][0] = scratch_palette[from][0];
            live_palette[i][1] = scratch_palette[from][1];
            live_palette[i][2] = scratch_palette[from][2];
        }
    }

    upload_palette();
}

int16_t draw_range_end()
{
    int32_t r = draw_random();
    // The largest draw, 32767, gives 191.
    return static_cast<int16_t>(static_cast<int32_t>(192) * r / 32768);
}
