// host_pixels.h - the screen's palette indices as a desktop window's pixels
// (the SDL window's, the screensaver's).
//
// A frame shows 64,000 indices through the 256 color registers. The
// registers change once per frame at most, so they are turned into a table
// of 256 ready 32-bit colors when loaded, and the frame itself is one
// look-up per pixel.
//
// Drawn by the processor at the window's size, the frame is scaled in the
// same pass: each index of a screen row is looked up once and its color
// written over the run of output columns it covers, into a scratch row; the
// finished row is then copied to every output row the screen row covers.
// Each output byte is written once, around the caches (the desktop reads
// the pixels, not this processor), the look-ups done 64,000 times at most.
#ifndef HUEWAVE_MACHINE_HOST_HOST_PIXELS_H
#define HUEWAVE_MACHINE_HOST_HOST_PIXELS_H

#include <cstddef>
#include <cstdint>

#include "common/screen_buffer.h"

// 0x00RRGGBB (the layout SDL calls RGB888, and X's usual 24-bit visual),
// each channel spread from the register's six bits by color_6to8.
typedef uint32_t RegisterColors[256];

// rgb: 768 bytes, r, g, b per register, as the registers are loaded.
void registers_to_colors(const uint8_t* rgb, RegisterColors colors);

// pixels[i] = colors[indices[i]] for count pixels, by the fastest way this
// processor has.
void indices_to_pixels(const uint8_t* indices, uint32_t count, const RegisterColors colors, uint32_t* pixels);
// The same on any processor; the fast ways are tested against it.
void indices_to_pixels_portable(const uint8_t* indices, uint32_t count, const RegisterColors colors, uint32_t* pixels);

// Nearest neighbour over one axis: output cell i shows source cell
// i * source / out, so source cell k covers runs[k] consecutive output
// cells (none where the output is the smaller). The runs add up to out.
void plan_runs(uint32_t source, uint32_t out, uint32_t* runs);

// The screen scaled to a w by h area.
struct ScalePlan {
    uint32_t w, h;
    uint32_t columns[screen_width];  // output columns per screen column
    uint32_t rows[screen_height];    // output rows per screen row
};
ScalePlan plan_scale(uint32_t w, uint32_t h);

// The whole screen into plan.w x plan.h pixels, pitch bytes from one output
// row to the next. scratch: plan.w + row_slack pixels (its runs are
// written in whole groups of eight).
const uint32_t row_slack = 8;
void scale_screen(const uint8_t* screen, const ScalePlan& plan, const RegisterColors colors, uint32_t* scratch,
                  uint32_t* pixels, uint32_t pitch);

// A window's new pixels are memory fresh from the system, and taking it
// page by page as the first frame writes it (a fault every 4 KiB, 8,100 of
// them at 3840x2160) costs more than writing it: asked for in one call, the
// pages come in about half the time. Where the system cannot, they come as
// written.
void take_pages(void* pixels, size_t bytes);

#endif
