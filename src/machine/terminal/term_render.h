// term_render.h - the screen as character cells: each cell shows two pixel
// rows, the upper as the foreground of an upper half block, the lower as
// its background. The picture is scaled to the largest rectangle of the
// terminal that shows 4:3 on its cells (twice as high as wide where the
// terminal does not say), centred, and the cells around it are black. It
// takes at most 320 x 100 cells, a pixel a half cell: a larger terminal
// would show nothing more, and its claimed size may be anything up to
// 65535 x 65535.
//
// Where the terminal cannot show the half blocks (no UTF-8) each cell
// shows one pixel row instead, as a colored space; where it has no colors,
// as a character as bright as the pixel.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_RENDER_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_RENDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/host/display_math.h"

// 24-bit, xterm's 256, the 16 or 8 ANSI colors (as xterm shows them), none.
enum class TermColors { truecolor, cube256, ansi16, ansi8, mono };

// Where the picture goes on a terminal of cols x rows cells.
struct TermLayout {
    int cols = 0, rows = 0;
    bool whole_cells = false;       // one pixel row a cell, not two
    FitRect picture{};              // in columns and half-rows (two per cell)
    std::vector<int16_t> source_x;  // per picture column, the screen column it shows
    std::vector<int16_t> source_y;  // per picture half-row (or cell row), the screen row
};

// cell_w x cell_h: the pixels of a cell, as the terminal says (0: not told).
TermLayout plan_layout(int cols, int rows, bool whole_cells = false, int cell_w = 0, int cell_h = 0);

// Per output pixel (or cell) of n, the screen pixel of size it shows: nearest
// neighbour that keeps the picture's mirror symmetry.
std::vector<int16_t> mirrored_samples(int n, int size);

// The most bytes encode_frame can write for this layout.
size_t frame_capacity(const TermLayout& layout);

// Clears the whole terminal to black, the bars around the picture: sent
// once for a layout, before its first frame.
const char* blank_screen(TermColors colors);

// Encodes one frame (every cell the picture touches, each row placed by a
// cursor move) from the 64,000 screen bytes and the 768 color register
// bytes (six bits kept). A color code is written only where it changes.
// Without colors (mono) the layout must be of whole cells.
// Returns the number of bytes written to out, which holds frame_capacity().
size_t encode_frame(const TermLayout& layout, const uint8_t* pixels, const uint8_t* registers, TermColors colors,
                    char* out);

// Ends the synchronized update a frame opens (left open by a frame cut short).
extern const char end_update[];

// Writes v in decimal at o; returns the end.
char* put_decimal(char* o, unsigned v);

// The nearest color of xterm's 256: the 6x6x6 cube (16..231) or the gray
// ramp (232..255).
uint8_t nearest_xterm_color(uint8_t r, uint8_t g, uint8_t b);
// The nearest of the first count (8 or 16) ANSI colors, as xterm shows them.
uint8_t nearest_ansi_color(uint8_t r, uint8_t g, uint8_t b, int count);
// The character a colorless terminal shows for a color, by its brightness.
char shade_of(uint8_t r, uint8_t g, uint8_t b);

#endif
