// sdl_keys.h - the SDL window's key presses in the host's key table.
//
// SDL names a key by its SDL_Keycode (SDL_KEYDOWN) and sends the text typed
// as UTF-8 (SDL_TEXTINPUT); machine/host/host_keys.h turns both into the
// PC console's codes.
#ifndef HUEWAVE_MACHINE_SDL_SDL_KEYS_H
#define HUEWAVE_MACHINE_SDL_SDL_KEYS_H

#include <cstdint>

#include "SDL_events.h"
#include "SDL_keycode.h"

#include "machine/host/host_keys.h"

// The code of a key that types no text, with the modifiers held (SDL_Keymod
// bits); pc_nothing for a key whose character comes as text, or for none.
PcCode pc_code_for_sdl_key(SDL_Keycode key, uint16_t modifiers);

// Whether the event is a press of the pointer: any mouse button, a touch or
// a pen (which SDL reports as a touch, or as a mouse). SDL reports a touch
// both as itself and as a made-up click; only the touch counts, so that one
// tap is one press. The wheel, motion and releases are none.
bool is_pointer_press(const SDL_Event& event);

#endif
