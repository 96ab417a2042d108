// term_pixels.h - where the picture goes on a terminal that draws pixels.
//
// The picture is the largest 4:3 rectangle of pixels inside the cell grid
// less its last row (so that an image ending at the bottom never scrolls
// the screen), no larger than the terminal's largest image, and starts on
// a cell: terminals place images at the cursor. Kitty is told a whole
// number of cells to scale to; sixel gets the pixels themselves, sampled
// as the half blocks are.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_PIXELS_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_PIXELS_H

#include <cstdint>
#include <vector>

struct PixelLayout {
    int cols = 0, rows = 0;
    int cell_w = 0, cell_h = 0;
    // Sixel: the picture in pixels, its top-left cell, and per picture
    // column and row the screen column and row it shows.
    int width = 0, height = 0;
    int col = 0, row = 0;
    std::vector<int16_t> source_x, source_y;
    // Kitty: the cells the image is scaled to, and its top-left cell.
    int cell_cols = 0, cell_rows = 0;
    int kitty_col = 0, kitty_row = 0;
};

// max_w, max_h: the largest image the terminal shows (0: no limit); the
// picture is at most 4096 x 3072 whatever the terminal claims. Empty
// (width 0) if the terminal is too small for a picture, or its cell is
// over 1024 pixels.
PixelLayout plan_pixel_layout(int cols, int rows, int cell_w, int cell_h, int max_w, int max_h);

#endif
