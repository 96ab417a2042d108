// window_keys.h - desktop key presses as the PC console delivered them.
//
// The window hears two things per key: the key itself (SDL_KEYDOWN) and,
// for keys that type, the text typed (SDL_TEXTINPUT, which knows the
// keyboard layout and Shift). Keys without text (Enter, Esc, the cursor
// block, F1..F12, Ctrl+letter) are read from the key; characters from the
// text. Modifier keys alone yield nothing.
#ifndef HUEWAVE_MACHINE_WINDOW_WINDOW_KEYS_H
#define HUEWAVE_MACHINE_WINDOW_WINDOW_KEYS_H

#include <cstdint>

#include "SDL_keycode.h"

// What one press yields: pc_nothing, an ASCII (code page 437) byte, or
// pc_extended | scan code, read as 0 and then the scan code.
typedef uint16_t PcCode;
const PcCode pc_nothing = 0;
const PcCode pc_extended = 0x100;

// The code of a key that types no text, with the modifiers held (SDL_Keymod
// bits); pc_nothing for a key whose character comes as text, or for none.
PcCode pc_code_for_key(SDL_Keycode key, uint16_t modifiers);

// The code of one typed character (a Unicode code point).
PcCode pc_code_for_char(uint32_t code_point);

// Decodes the UTF-8 character at text into code_point; returns the byte
// after it. A malformed byte decodes as itself, alone.
const char* next_code_point(const char* text, uint32_t* code_point);

#endif
