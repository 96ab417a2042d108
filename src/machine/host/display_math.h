// display_math.h - what every display of the screen computes alike.
#ifndef HUEWAVE_MACHINE_HOST_DISPLAY_MATH_H
#define HUEWAVE_MACHINE_HOST_DISPLAY_MATH_H

#include <cstdint>

// A color register keeps six bits; shown at eight bits as the DAC spreads
// them: 0 -> 0, 63 -> 255.
inline uint8_t color_6to8(uint8_t v)
{
    v &= 63;
    return static_cast<uint8_t>((v << 2) | (v >> 4));
}

struct FitRect {
    int x, y, w, h;
};

// The largest rectangle of shape aspect_w : aspect_h inside an area of
// area_w by area_h square units, centred (the picture is 4:3 on a CRT).
inline FitRect fit_rect(int area_w, int area_h, int aspect_w = 4, int aspect_h = 3)
{
    if (area_w <= 0 || area_h <= 0)
        return {0, 0, 0, 0};
    int w = area_w, h = area_w * aspect_h / aspect_w;
    if (h > area_h) {
        h = area_h;
        w = area_h * aspect_w / aspect_h;
    }
    return {(area_w - w) / 2, (area_h - h) / 2, w, h};
}

#endif
