// term_sixel.h - the picture as a sixel image.
//
// A drawn sixel image keeps its colors, whatever registers are set later,
// so every refresh sends a whole image: its colors, then the pixel data.
// The data names registers only, so it is encoded once per change of the
// screen's bytes and sent again with each new palette.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_SIXEL_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_SIXEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "machine/terminal/term_pixels.h"

struct SixelImage {
    std::string data;           // the bands, from the first to the last
    bool used[256] = {};        // registers the data names
    std::vector<uint8_t> bits;  // scratch: per register, per column, six rows
};

// Encodes the 64,000 screen bytes as laid out.
void encode_sixel_pixels(const PixelLayout& layout, const uint8_t* pixels, SixelImage& image);

// One refresh into out: the image placed at its cell, with the colors of
// the 768 register bytes (six bits kept) for the registers it uses.
void sixel_frame(const PixelLayout& layout, const SixelImage& image, const uint8_t* registers, std::string& out);

#endif
