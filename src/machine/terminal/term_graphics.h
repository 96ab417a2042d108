// term_graphics.h - the terminal display's pixel path: sixel or kitty
// images beside the half blocks, chosen once by asking the terminal.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_GRAPHICS_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_GRAPHICS_H

#include <cstdint>
#include <string>

#include "machine/terminal/term_detect.h"

// Whether the terminal is to be asked what it draws with (graphics_queries):
// not where the choice is plain (HUEWAVE_TERM_GRAPHICS=blocks, or inside
// tmux).
bool graphics_worth_asking();
// Chooses from the answers that came (none, if it was not asked).
TermGraphics choose_pixel_path(const TermAnswers& answers);

// Pixels of one cell of a terminal of cols x rows cells: as it answered
// CSI 16t (once choose_pixel_path has the answers), else from its window's
// pixel size; 0 if neither says.
void cell_size(int cols, int rows, int& w, int& h);

// Lays the picture out on a terminal of cols x rows cells, a sixel image
// at eighths / 8 of the largest size (kitty's is scaled by the terminal);
// false if it does not fit in pixels there (the half blocks draw it then).
bool fit_pixels(int cols, int rows, int eighths = 8);

// The pixel path is given up for the run (the link is too slow for its
// frames): half blocks from now on. Its image is deleted.
void give_up_pixels();
// One refresh from the 64,000 screen bytes and 768 register bytes, to be
// written as it is or with more after it (valid until the next).
std::string& pixel_frame(const uint8_t* pixels, const uint8_t* registers);

// What puts back the modes the pixel path changed and deletes its image,
// before the terminal is given back (a string left open by a frame cut
// short is ended first), answered saying whether the terminal may answer
// any of it; and what sets them again when it is taken again.
std::string pixel_modes_off(bool frame_cut, bool& answered);
std::string pixel_modes_on();

#endif
