// term_graphics.h - the terminal display's pixel path: sixel or kitty
// images beside the half blocks, chosen once by asking the terminal.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_GRAPHICS_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_GRAPHICS_H

#include <cstdint>
#include <string>

#include "machine/terminal/term_detect.h"

// Asks the terminal (input raw, the alternate screen shown) unless the
// choice is already plain: HUEWAVE_TERM_GRAPHICS=blocks, or inside tmux.
// Keys typed meanwhile are appended to keys[count..capacity).
TermGraphics detect_graphics(uint8_t* keys, unsigned& count, unsigned capacity);

// Lays the picture out on a terminal of cols x rows cells; false if it
// does not fit in pixels there (the half blocks draw it then).
bool fit_pixels(int cols, int rows);

// One refresh from the 64,000 screen bytes and 768 register bytes.
void paint_pixels(const uint8_t* pixels, const uint8_t* registers);

// What puts back the modes the pixel path changed and deletes its image,
// before the terminal is given back (a string left open by a break is
// ended first); and what sets them again when it is taken again.
std::string pixel_modes_off();
std::string pixel_modes_on();

#endif
