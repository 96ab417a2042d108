// host_keys.h - a desktop's key presses as the PC console delivered them.
//
// Every display that hears key presses (the SDL window, the Win32 window,
// the browser) names the key in its own terms, turns that name into a
// HostKey and the modifiers held into pc_key::Modifier bits, and asks this
// one table for the code. A display hears two things per key: the key, and
// for keys that type, the character typed (which knows the keyboard layout
// and Shift). Keys without text (Enter, Esc, the cursor block, F1..F12,
// Ctrl+letter) are read from the key; characters from the text. Modifier
// keys alone yield nothing.
#ifndef HUEWAVE_MACHINE_HOST_HOST_KEYS_H
#define HUEWAVE_MACHINE_HOST_HOST_KEYS_H

#include <cstdint>

#include "machine/host/pc_key_forms.h"

// What one press yields: pc_nothing, an ASCII (code page 437) byte, or
// pc_extended | scan code, read as 0 and then the scan code.
typedef uint16_t PcCode;
const PcCode pc_nothing = 0;
const PcCode pc_extended = 0x100;

// The keys that yield a code of their own. A keypad key is named for what
// it does: with Num Lock off, keypad 8 is `up` and keypad 5 is `center`;
// with it on, it types and is `none`.
enum class HostKey : uint8_t {
    none,
    up,
    down,
    left,
    right,
    home,
    end,
    page_up,
    page_down,
    insert,
    del,
    center,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    enter,
    keypad_enter,
    escape,
    backspace,
    tab,
    left_bracket,
    backslash,
    right_bracket,
    digit_2,
    digit_6,
    minus,
    a,
    b,
    c,
    d,
    e,
    f,
    g,
    h,
    i,
    j,
    k,
    l,
    m,
    n,
    o,
    p,
    q,
    r,
    s,
    t,
    u,
    v,
    w,
    x,
    y,
    z,
};

// The n-th letter (0 for a) or function key (1 for F1).
inline HostKey host_letter(unsigned n)
{
    return static_cast<HostKey>(static_cast<unsigned>(HostKey::a) + n);
}
inline HostKey host_function_key(unsigned n)
{
    return static_cast<HostKey>(static_cast<unsigned>(HostKey::f1) + n - 1);
}

// The code of a key that types no text, with the modifiers held
// (pc_key::shift | ctrl | alt); pc_nothing for a key whose character comes
// as text, or for none.
PcCode pc_code_for_key(HostKey key, unsigned modifiers);

// The code of one typed character (a Unicode code point).
PcCode pc_code_for_char(uint32_t code_point);

// Decodes the UTF-8 character at text into code_point; returns the byte
// after it. A malformed byte decodes as itself, alone.
const char* next_code_point(const char* text, uint32_t* code_point);

#endif
