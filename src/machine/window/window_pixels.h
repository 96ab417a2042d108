// window_pixels.h - the screen's palette indices as the window's pixels.
//
// A frame shows 64,000 indices through the 256 color registers. The
// registers change once per frame at most, so they are turned into a table
// of 256 ready 32-bit colors when loaded, and the frame itself is one
// look-up per pixel.
#ifndef HUEWAVE_MACHINE_WINDOW_WINDOW_PIXELS_H
#define HUEWAVE_MACHINE_WINDOW_WINDOW_PIXELS_H

#include <cstdint>

// 0x00RRGGBB (the layout SDL calls RGB888), each channel spread from the
// register's six bits by color_6to8.
typedef uint32_t RegisterColors[256];

// rgb: 768 bytes, r, g, b per register, as the registers are loaded.
void registers_to_colors(const uint8_t* rgb, RegisterColors colors);

// pixels[i] = colors[indices[i]] for count pixels, by the fastest way this
// processor has.
void indices_to_pixels(const uint8_t* indices, uint32_t count, const RegisterColors colors, uint32_t* pixels);
// The same on any processor; the fast ways are tested against it.
void indices_to_pixels_portable(const uint8_t* indices, uint32_t count, const RegisterColors colors,
                                uint32_t* pixels);

#endif
