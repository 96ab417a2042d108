// raster.h - the screen as an image to keep: palette indices enlarged by
// nearest neighbour, and the colors they show at eight bits a channel.
#ifndef HUEWAVE_EXPORT_RASTER_H
#define HUEWAVE_EXPORT_RASTER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

struct IndexImage {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;  // row by row, one palette index each
};

// 256 colors of (red, green, blue), eight bits a channel.
using Colors = std::array<uint8_t, 768>;

// The 320x200 screen at scale times its size, or with aspect at 4:3 as a
// CRT showed it (320x240 times scale).
IndexImage enlarge_screen(const uint8_t* screen, int scale, bool aspect);

// Six-bit color registers as the display shows them.
Colors colors_of_registers(const uint8_t* registers);

// Three bytes a pixel, row by row.
std::vector<uint8_t> rgb_pixels(const IndexImage& image, const Colors& colors);

#endif
