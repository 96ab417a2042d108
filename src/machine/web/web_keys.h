// web_keys.h - the browser's key presses as the PC console delivered them.
//
// A keydown event names its key by `key`: the character it types (with
// Shift and the keyboard layout applied) or a name such as "ArrowUp",
// "F5", "Enter" or "Shift". With Num Lock off the browser already names
// the keypad's keys for what they do ("Home", "Clear" for the 5).
// Modifier keys alone, and keys the PC did not have, yield nothing.
#ifndef HUEWAVE_MACHINE_WEB_WEB_KEYS_H
#define HUEWAVE_MACHINE_WEB_WEB_KEYS_H

#include <cstdint>

// What one press yields: pc_nothing, an ASCII (code page 437) byte, or
// pc_extended | scan code, read as 0 and then the scan code.
typedef uint16_t WebPcCode;
const WebPcCode web_pc_nothing = 0;
const WebPcCode web_pc_extended = 0x100;

// key is the event's `key` in UTF-8; modifiers are pc_key::Modifier bits
// (Shift, Ctrl, Alt held); keypad is true for a key of the numeric keypad
// (its Enter has a code of its own).
WebPcCode pc_code_for_dom_key(const char* key, unsigned modifiers, bool keypad);

#endif
