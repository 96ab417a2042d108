// pc_key_forms.h - the scan codes of the PC's extended keys with Shift,
// Ctrl or Alt held, as its enhanced keyboard BIOS delivered them after a 0.
#ifndef HUEWAVE_MACHINE_HOST_PC_KEY_FORMS_H
#define HUEWAVE_MACHINE_HOST_PC_KEY_FORMS_H

#include <cstdint>

#include "machine/host/pc_keys.h"

namespace pc_key {

enum Modifier : unsigned { shift = 1, alt = 2, ctrl = 4 };

// One key's codes: plain, with Shift, with Ctrl, with Alt.
struct Forms {
    uint8_t plain, shifted, with_ctrl, with_alt;
};

// The cursor and editing keys: Shift changes nothing on the PC.
const Forms up_forms = {up, up, 141, 152};
const Forms down_forms = {down, down, 145, 160};
const Forms left_forms = {left, left, 115, 155};
const Forms right_forms = {right, right, 116, 157};
const Forms home_forms = {home, home, 119, 151};
const Forms end_forms = {end, end, 117, 159};
const Forms page_up_forms = {page_up, page_up, 132, 153};
const Forms page_down_forms = {page_down, page_down, 118, 161};
const Forms insert_forms = {insert, insert, 146, 162};
const Forms del_forms = {del, del, 147, 163};
// The keypad's 5 with NumLock off; Alt and a keypad digit made a character
// code instead, so Alt leaves it plain.
const Forms center_forms = {76, 76, 143, 76};

// F1..F12 (n = 1..12).
inline Forms function_key_forms(unsigned n)
{
    if (n >= 11) {
        uint8_t i = static_cast<uint8_t>(n - 11);
        return {static_cast<uint8_t>(f11 + i), static_cast<uint8_t>(135 + i), static_cast<uint8_t>(137 + i),
                static_cast<uint8_t>(139 + i)};
    }
    uint8_t i = static_cast<uint8_t>(n - 1);
    return {static_cast<uint8_t>(f1 + i), static_cast<uint8_t>(84 + i), static_cast<uint8_t>(94 + i),
            static_cast<uint8_t>(104 + i)};
}

// As the BIOS chose: Alt before Ctrl before Shift.
inline uint8_t with_modifiers(const Forms& f, unsigned modifiers)
{
    if (modifiers & alt)
        return f.with_alt;
    if (modifiers & ctrl)
        return f.with_ctrl;
    if (modifiers & shift)
        return f.shifted;
    return f.plain;
}

const uint8_t shift_tab = 15;
const uint8_t ctrl_at = 3;  // Ctrl+@ (Ctrl+2), the one key that sent a NUL

}  // namespace pc_key

#endif
