// wayland_keys.h - a Wayland keyboard's presses as PC codes.
//
// The compositor sends each press as an evdev key code, and the keyboard's
// layout as an xkbcommon keymap; xkbcommon tells the key's symbol and the
// character it types with the modifiers held, which the host's one table
// (host_keys.h) turns into the code. Modifier keys alone yield nothing.
#ifndef HUEWAVE_MACHINE_WAYLAND_WAYLAND_KEYS_H
#define HUEWAVE_MACHINE_WAYLAND_WAYLAND_KEYS_H

#include <cstdint>

#include <xkbcommon/xkbcommon.h>

#include "machine/host/host_keys.h"

// The code of a press of key (an evdev code, as wl_keyboard.key gives it)
// in state, the keymap's state with the modifiers as they are.
PcCode pc_code_for_wayland_key(xkb_state* state, uint32_t key);

// The same from what xkbcommon told of it: its symbol, the character it
// types (0 for none) and the modifiers held (pc_key::shift | ctrl | alt).
PcCode pc_code_for_keysym(xkb_keysym_t symbol, uint32_t typed, unsigned modifiers);

#endif
