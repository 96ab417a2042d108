// sdl_keys.h - the SDL window's key presses in the host's key table.
//
// SDL names a key by its SDL_Keycode (SDL_KEYDOWN) and sends the text typed
// as UTF-8 (SDL_TEXTINPUT); machine/host/host_keys.h turns both into the
// PC console's codes.
#ifndef HUEWAVE_MACHINE_SDL_SDL_KEYS_H
#define HUEWAVE_MACHINE_SDL_SDL_KEYS_H

#include <cstdint>

#include "SDL_keycode.h"

#include "machine/host/host_keys.h"

// The code of a key that types no text, with the modifiers held (SDL_Keymod
// bits); pc_nothing for a key whose character comes as text, or for none.
PcCode pc_code_for_sdl_key(SDL_Keycode key, uint16_t modifiers);

#endif
