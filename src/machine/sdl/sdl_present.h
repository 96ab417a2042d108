// sdl_present.h - the screen put on the window, one refresh at a time.
//
// By the graphics card where it has one (sdl_path.h): the 320x200
// screen is uploaded as a texture and the renderer stretches it. Otherwise
// by the processor, straight into the window's own pixels at their size
// (host_pixels.h), only the picture's rectangle sent to the desktop each
// refresh; the black bars are drawn when the window's size changes. Where
// neither can be had, SDL's software renderer stretches the small screen
// each refresh, at a cost that grows with the window (the first way the
// window drew; the bench builds it alone, for comparison).
#ifndef HUEWAVE_MACHINE_SDL_SDL_PRESENT_H
#define HUEWAVE_MACHINE_SDL_SDL_PRESENT_H

#include <cstdint>

#include "SDL.h"

#include "machine/host/host_pixels.h"
#include "machine/sdl/sdl_path.h"

// The SDL_WINDOW_ flags a window needs for the presenter to be chosen on
// it: OpenGL where the card is worth asking for.
uint32_t present_window_flags();

// Chooses and prepares the presenter for window, made with those flags
// (or without, where OpenGL could not be loaded); false (SDL_GetError says
// why) when not even the last resort works.
bool open_present(SDL_Window* window);

// Shows screen (320x200 indices) in colors. whole: the window's contents
// were lost (uncovered), so all of it goes to the desktop again.
void present_screen(const uint8_t* screen, const RegisterColors colors, bool whole);

void close_present();

#endif
