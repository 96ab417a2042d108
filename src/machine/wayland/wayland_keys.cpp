// wayland_keys.cpp - xkbcommon's names of keys as the host's.
#include "machine/wayland/wayland_keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// Turns a key press into a PC code in two tries. pc_code_for_wayland_key asks xkbcommon for the
// symbol, the character and the held modifiers; pc_code_for_keysym then looks the symbol up as a
// host key through host_key, and falls back on the character when that yields no code. Nothing is
// stored between presses: the modifiers come from the caller's state.
struct KeyName {
    xkb_keysym_t symbol;
    HostKey key;
};

// A keypad key's symbol already says what Num Lock makes of it: KP_Up
// with it off, KP_8 (which types) with it on.
const KeyName key_names[] = {
    {XKB_KEY_Up, HostKey::up},
    {XKB_KEY_KP_Up, HostKey::up},
    {XKB_KEY_Down, HostKey::down},
    {XKB_KEY_KP_Down, HostKey::down},
    {XKB_KEY_Left, HostKey::left},
    {XKB_KEY_KP_Left, HostKey::left},
    {XKB_KEY_Right, HostKey::right},
    {XKB_KEY_KP_Right, HostKey::right},
    {XKB_KEY_Home, HostKey::home},
    {XKB_KEY_KP_Home, HostKey::home},
    {XKB_KEY_End, HostKey::end},
    {XKB_KEY_KP_End, HostKey::end},
    {XKB_KEY_Page_Up, HostKey::page_up},
    {XKB_KEY_KP_Page_Up, HostKey::page_up},
    {XKB_KEY_Page_Down, HostKey::page_down},
    {XKB_KEY_KP_Page_Down, HostKey::page_down},
    {XKB_KEY_Insert, HostKey::insert},
    {XKB_KEY_KP_Insert, HostKey::insert},
    {XKB_KEY_Delete, HostKey::del},
    {XKB_KEY_KP_Delete, HostKey::del},
    {XKB_KEY_KP_Begin, HostKey::center},
    {XKB_KEY_Return, HostKey::enter},
    {XKB_KEY_KP_Enter, HostKey::keypad_enter},
    {XKB_KEY_Escape, HostKey::escape},
    {XKB_KEY_BackSpace, HostKey::backspace},
    {XKB_KEY_Tab, HostKey::tab},
    {XKB_KEY_ISO_Left_Tab, HostKey::tab},  // Shift+Tab, as xkbcommon names it
    {XKB_KEY_bracketleft, HostKey::left_bracket},
    {XKB_KEY_backslash, HostKey::backslash},
    {XKB_KEY_bracketright, HostKey::right_bracket},
    {XKB_KEY_2, HostKey::digit_2},
    {XKB_KEY_at, HostKey::digit_2},
    {XKB_KEY_6, HostKey::digit_6},
    {XKB_KEY_asciicircum, HostKey::digit_6},
    {XKB_KEY_minus, HostKey::minus},
    {XKB_KEY_underscore, HostKey::minus},
};

HostKey host_key(xkb_keysym_t symbol)
{
    // Upper and lower case give the same index, 2 for both c and C; Shift is told apart by the
    // modifiers.
    if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z)
        return host_letter(symbol - XKB_KEY_a);
    if (symbol >= XKB_KEY_A && symbol <= XKB_KEY_Z)
        return host_letter(symbol - XKB_KEY_A);
    // Function keys are counted from 1, so F3 is passed as 3.
    if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12)
        return host_function_key(symbol - XKB_KEY_F1 + 1);
    // Some keys are listed under two symbols: where Shift+2 arrives as at, it still gives digit_2.
    for (const KeyName& name : key_names)
        if (name.symbol == symbol)
            return name.key;
    return HostKey::none;
}

bool active(xkb_state* state, const char* modifier)
{
    // xkbcommon answers -1 for a modifier the keymap lacks, which must not count as held.
    return xkb_state_mod_name_is_active(state, modifier, XKB_STATE_MODS_EFFECTIVE) > 0;
}

}  // namespace

PcCode pc_code_for_keysym(xkb_keysym_t symbol, uint32_t typed, unsigned modifiers)
{
    PcCode code = pc_code_for_key(host_key(symbol), modifiers);
    // The key goes first because only it takes the modifiers into account; a typed 0 means no
    // character to fall back on.
    if (code == pc_nothing && typed != 0)
        code = pc_code_for_char(typed);
    return code;
}

PcCode pc_code_for_wayland_key(xkb_state* state, uint32_t key)
{
    // Evdev code 30, for example, is looked up as keycode 38.
    const xkb_keycode_t code = key + 8;  // evdev codes start 8 below X's
    unsigned modifiers = (active(state, XKB_MOD_NAME_SHIFT) ? pc_key::shift : 0u) |
                         (active(state, XKB_MOD_NAME_CTRL) ? pc_key::ctrl : 0u) |
                         (active(state, XKB_MOD_NAME_ALT) ? pc_key::alt : 0u);
    return pc_code_for_keysym(xkb_state_key_get_one_sym(state, code), xkb_state_key_get_utf32(state, code), modifiers);
}
