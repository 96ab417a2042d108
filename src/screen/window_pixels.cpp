// window_pixels.cpp - the per-frame color look-up.
#include "screen/window_pixels.h"

#include "screen/display_math.h"

void registers_to_colors(const uint8_t* rgb, RegisterColors colors)
{
    for (int k = 0; k < 256; ++k, rgb += 3) {
        colors[k] = static_cast<uint32_t>(color_6to8(rgb[0])) << 16 |
                    static_cast<uint32_t>(color_6to8(rgb[1])) << 8 | color_6to8(rgb[2]);
    }
}

void indices_to_pixels(const uint8_t* indices, uint32_t count, const RegisterColors colors, uint32_t* pixels)
{
    // Four at a time: the loads of one group do not wait on the stores of
    // the last, and the compiler keeps the table's base in a register.
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t a = colors[indices[i]], b = colors[indices[i + 1]];
        uint32_t c = colors[indices[i + 2]], d = colors[indices[i + 3]];
        pixels[i] = a;
        pixels[i + 1] = b;
        pixels[i + 2] = c;
        pixels[i + 3] = d;
    }
    for (; i < count; ++i)
        pixels[i] = colors[indices[i]];
}
