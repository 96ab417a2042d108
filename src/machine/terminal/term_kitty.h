// term_kitty.h - the picture as a kitty graphics image: a paletted PNG.
//
// The PNG's compressed pixels are made once per change of the screen's
// bytes; a refresh rebuilds only its palette chunk and sends the whole
// file, replacing the one image (id 1, placement 1) scaled to its cells.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_KITTY_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_KITTY_H

#include <cstdint>
#include <string>

#include "machine/terminal/term_pixels.h"

struct KittyImage {
    uint8_t head[8 + 25] = {};  // the signature and IHDR
    std::string tail;           // base64 of the chunks after PLTE: IDAT ... IEND
};

// Compresses the 64,000 screen bytes (320 x 200, one byte a pixel).
void encode_kitty_pixels(const uint8_t* pixels, KittyImage& image);

// One refresh into out: the PNG with the colors of the 768 register bytes
// (six bits kept), placed at its cell inside a synchronized update.
void kitty_frame(const PixelLayout& layout, const KittyImage& image, const uint8_t* registers, std::string& out);

// Deletes the image and its data, before the screen is left.
extern const char kitty_delete[];

#endif
