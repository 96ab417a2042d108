// ramp.h - the color ring and its trip to the color registers.
//
// Entries 1..192 form a closed ring green -> red -> blue -> green, every
// channel raised by color_base in 8-bit arithmetic and never clamped (the
// registers keep six bits). Entry 0 and entries 193..255 stay black.
#ifndef HUEWAVE_PALETTE_RAMP_H
#define HUEWAVE_PALETTE_RAMP_H

#include "common/screen_buffer.h"

extern PaletteTable live_palette;  // what the registers are to show

void build_palette();
// Loads all 256 registers from live_palette, whatever has changed.
void upload_palette();

#endif
