// win32_keys.h - the Win32 window's key presses in the host's key table.
//
// Windows names a key by its virtual-key code (WM_KEYDOWN, WM_SYSKEYDOWN),
// with the keypad already read through Num Lock: keypad 8 is VK_UP with it
// off, VK_NUMPAD8 (which types) with it on. The text typed comes as UTF-16
// in WM_CHAR. machine/host/host_keys.h turns both into the PC's codes.
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_KEYS_H
#define HUEWAVE_MACHINE_WIN32_WIN32_KEYS_H

#include "machine/host/host_keys.h"

// extended: bit 24 of the key message's lParam (the grey keys; for Enter,
// the keypad's).
HostKey host_key_for_virtual_key(unsigned virtual_key, bool extended);
// Shift, Ctrl and Alt held now, as pc_key::Modifier bits.
unsigned held_modifiers();

#endif
