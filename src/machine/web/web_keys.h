// web_keys.h - the browser's key presses in the host's key table.
//
// A keydown event names its key by `key`: the character it types (with
// Shift and the keyboard layout applied) or a name such as "ArrowUp",
// "F5", "Enter" or "Shift". With Num Lock off the browser already names
// the keypad's keys for what they do ("Home", "Clear" for the 5). The name
// becomes a HostKey, the character a code point, and machine/host/host_keys.h
// gives the PC console's code. A key the PC did not have, or whose
// character is not known yet (a dead key, a key taken by an input method:
// "Process"), is still a press: it yields the code of a character the PC
// could not type. Modifier keys alone yield nothing.
#ifndef HUEWAVE_MACHINE_WEB_WEB_KEYS_H
#define HUEWAVE_MACHINE_WEB_WEB_KEYS_H

#include "machine/host/host_keys.h"

// key is the event's `key` in UTF-8; modifiers are pc_key::Modifier bits
// (Shift, Ctrl, Alt held); keypad is true for a key of the numeric keypad
// (its Enter has a code of its own).
PcCode pc_code_for_dom_key(const char* key, unsigned modifiers, bool keypad);

#endif
