// window_keys.cpp - the one table from desktop keys to PC console codes.
#include "machine/window/window_keys.h"

#include "machine/host/pc_key_forms.h"

namespace {

// Marks, in the table below, a combination that yields nothing from the key itself.
const PcCode none = pc_nothing;

constexpr PcCode ext(uint8_t scan_code)
{
    // Sets the bit above the byte, so ext(28) is 0x11C and cannot be confused with the character
    // 28.
    return static_cast<PcCode>(pc_extended | scan_code);
}

// The extended keys: each one's scan codes alone and with Shift, Ctrl, Alt.
struct ExtendedRow {
    SDL_Keycode key;
    pc_key::Forms forms;
};

const ExtendedRow extended_rows[] = {
    {SDLK_UP, pc_key::up_forms},           {SDLK_DOWN, pc_key::down_forms},
    {SDLK_LEFT, pc_key::left_forms},       {SDLK_RIGHT, pc_key::right_forms},
    {SDLK_HOME, pc_key::home_forms},       {SDLK_END, pc_key::end_forms},
    {SDLK_PAGEUP, pc_key::page_up_forms},  {SDLK_PAGEDOWN, pc_key::page_down_forms},
    {SDLK_INSERT, pc_key::insert_forms},   {SDLK_DELETE, pc_key::del_forms},
    {SDLK_KP_5, pc_key::center_forms},
};

// Keys that yield ASCII control codes, alone and with Shift, Ctrl, Alt (the
// BIOS's choice order); the characters that Ctrl turns into control codes
// type text alone.
struct AsciiRow {
    SDL_Keycode key;
    PcCode plain, shift, ctrl, alt;
};

// Rows are found by the unshifted key. Ctrl+6 and Ctrl+Shift+6 both give 30, since Ctrl is looked
// at before Shift, while 6 alone gives none here and arrives as text.
const AsciiRow ascii_rows[] = {
    {SDLK_RETURN, 13, 13, 10, ext(28)},
    {SDLK_KP_ENTER, 13, 13, 10, ext(166)},
    {SDLK_ESCAPE, 27, 27, 27, ext(1)},
    {SDLK_BACKSPACE, 8, 8, 127, ext(14)},
    {SDLK_TAB, 9, ext(pc_key::shift_tab), ext(148), ext(165)},
    {SDLK_LEFTBRACKET, none, none, 27, none},
    {SDLK_BACKSLASH, none, none, 28, none},
    {SDLK_RIGHTBRACKET, none, none, 29, none},
    {SDLK_6, none, none, 30, none},
    {SDLK_MINUS, none, none, 31, none},
    {SDLK_2, none, none, ext(pc_key::ctrl_at), none},
};

// The keypad without Num Lock is the cursor block; with it, it types.
struct KeypadAlias {
    SDL_Keycode keypad, key;
};

// The 5 is listed as its own alias: without Num Lock it stays itself and finds its row in
// extended_rows, and with Num Lock it is dropped like the other digits.
const KeypadAlias keypad_aliases[] = {
    {SDLK_KP_8, SDLK_UP},     {SDLK_KP_2, SDLK_DOWN},     {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_6, SDLK_RIGHT},  {SDLK_KP_7, SDLK_HOME},     {SDLK_KP_1, SDLK_END},
    {SDLK_KP_9, SDLK_PAGEUP}, {SDLK_KP_3, SDLK_PAGEDOWN}, {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE}, {SDLK_KP_5, SDLK_KP_5},
};

// Code page 437 for U+00A0..U+00FF; 0 where it has no such character.
const uint8_t latin1_to_cp437[96] = {
    255, 173, 155, 156,   0, 157,   0,   0,   0,   0, 166, 174,
    170,   0,   0,   0, 248, 241, 253,   0,   0, 230,   0, 250,
      0,   0, 167, 175, 172, 171,   0, 168,   0,   0,   0,   0,
    142, 143, 146, 128,   0, 144,   0,   0,   0,   0,   0,   0,
      0, 165,   0,   0,   0,   0, 153,   0,   0,   0,   0,   0,
    154,   0,   0, 225, 133, 160, 131,   0, 132, 134, 145, 135,
    138, 130, 136, 137, 141, 161, 140, 139,   0, 164, 149, 162,
    147,   0, 148, 246,   0, 151, 163, 150, 129,   0,   0, 152,
};

// A character the PC could not type still is a key press.
const uint8_t untypable = '?';

// With Num Lock on, a listed keypad key becomes SDLK_UNKNOWN, which matches no row later, so the
// press is not counted twice when its digit comes as text. Keypad Enter is not listed and passes
// through unchanged.
SDL_Keycode unalias_keypad(SDL_Keycode key, uint16_t modifiers)
{
    for (const KeypadAlias& alias : keypad_aliases)
        if (alias.keypad == key)
            return (modifiers & KMOD_NUM) ? SDLK_UNKNOWN : alias.key;
    return key;
}

// Each SDL mask covers the left and right key alike; Num Lock, Caps Lock and the rest are dropped,
// so the exact comparisons in pc_code_for_key are not upset by them.
unsigned pc_modifiers(uint16_t modifiers)
{
    return ((modifiers & KMOD_SHIFT) ? pc_key::shift : 0u) | ((modifiers & KMOD_CTRL) ? pc_key::ctrl : 0u) |
           ((modifiers & KMOD_ALT) ? pc_key::alt : 0u);
}

bool extended_forms(SDL_Keycode key, pc_key::Forms& forms)
{
    // SDL numbers F1 to F12 consecutively, so the difference plus one is the key's number: F3
    // gives 3.
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        forms = pc_key::function_key_forms(static_cast<unsigned>(key - SDLK_F1) + 1);
        return true;
    }
    for (const ExtendedRow& row : extended_rows)
        if (row.key == key) {
            forms = row.forms;
            return true;
        }
    return false;
}

}  // namespace

// The keypad is resolved first so that the tables see cursor keys. Extended keys, the ASCII rows
// and Ctrl with a letter are then tried in turn.
PcCode pc_code_for_key(SDL_Keycode key, uint16_t modifiers)
{
    key = unalias_keypad(key, modifiers);
    unsigned held = pc_modifiers(modifiers);
    pc_key::Forms forms;
    if (extended_forms(key, forms))
        return ext(pc_key::with_modifiers(forms, held));
    // Alt wins over Ctrl, and Ctrl over Shift. A matching row settles the answer even when its
    // entry is none.
    for (const AsciiRow& row : ascii_rows)
        if (row.key == key)
            return (held & pc_key::alt) ? row.alt : (held & pc_key::ctrl) ? row.ctrl
                                                  : (held & pc_key::shift) ? row.shift : row.plain;
    // Ctrl+C gives 3, with or without Shift. With Alt held as well, the letter yields nothing
    // here.
    if (held == pc_key::ctrl || held == (pc_key::ctrl | pc_key::shift))
        if (key >= SDLK_a && key <= SDLK_z)
            return static_cast<PcCode>(key - SDLK_a + 1);
    return pc_nothing;
}

// Printable ASCII passes unchanged, and the Latin-1 range goes through the table: U+00E9 is entry
// 73, which is 130. Table entries of 0 and characters beyond the table end as a question mark.
PcCode pc_code_for_char(uint32_t code_point)
{
    if (code_point >= 32 && code_point < 127)
        return static_cast<PcCode>(code_point);
    if (code_point >= 0xA0 && code_point <= 0xFF && latin1_to_cp437[code_point - 0xA0] != 0)
        return latin1_to_cp437[code_point - 0xA0];
    if (code_point < 32 || code_point == 127)
        return pc_nothing;  // control codes come from the keys, not as text
    return untypable;
}

// The lead byte gives the length and the top bits, and each following byte adds six more: C3 A9
// gives 3, then 3 * 64 + 41 = 0xE9. At the terminator it returns the byte past it, so a caller
// must test for the end before calling.
const char* next_code_point(const char* text, uint32_t* code_point)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // Length 0 marks a byte that cannot start a character, such as a stray continuation byte.
    int length = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t value = length == 2 ? p[0] & 0x1Fu : length == 3 ? p[0] & 0x0Fu : length == 4 ? p[0] & 0x07u : p[0];
    for (int i = 1; i < length; ++i) {
        // The terminator fails this test too, so a sequence cut short at the end of the string is
        // not read past it.
        if ((p[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        value = value << 6 | (p[i] & 0x3Fu);
    }
    // Only one byte is consumed, so decoding moves on and can pick up again at the next byte.
    if (length == 0) {
        *code_point = p[0];
        return text + 1;
    }
    *code_point = value;
    return text + length;
}
