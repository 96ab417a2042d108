// window_keys.cpp - the one table from desktop keys to PC console codes.
#include "screen/window_keys.h"

#include "screen/pc_keys.h"

namespace {

const PcCode none = pc_nothing;

// The pc_extended mark keeps a scan code apart from a character code of the same number: Ctrl+2
// gives ext(3), while Ctrl+C gives plain 3.
constexpr PcCode ext(uint8_t scan_code)
{
    return static_cast<PcCode>(pc_extended | scan_code);
}

// A key and what it yields alone, with Shift, with Ctrl and with Alt, as
// the PC's BIOS gave them (Alt before Ctrl before Shift).
struct KeyRow {
    SDL_Keycode key;
    // pc_nothing in a column is a final answer: the look-up returns it at once and tries no later
    // rule.
    PcCode plain, shift, ctrl, alt;
};

// The first matching row wins, and no key has two rows, so their order is free. Keypad Enter has a
// row of its own because its Alt code differs from Return's.
const KeyRow key_rows[] = {
    {SDLK_RETURN, 13, 13, 10, ext(28)},
    {SDLK_KP_ENTER, 13, 13, 10, ext(166)},
    {SDLK_ESCAPE, 27, 27, 27, ext(1)},
    {SDLK_BACKSPACE, 8, 8, 127, ext(14)},
    {SDLK_TAB, 9, ext(15), ext(148), ext(165)},
    {SDLK_UP, ext(pc_key::up), ext(pc_key::up), ext(141), ext(152)},
    {SDLK_DOWN, ext(pc_key::down), ext(pc_key::down), ext(145), ext(160)},
    {SDLK_LEFT, ext(pc_key::left), ext(pc_key::left), ext(115), ext(155)},
    {SDLK_RIGHT, ext(pc_key::right), ext(pc_key::right), ext(116), ext(157)},
    {SDLK_HOME, ext(pc_key::home), ext(pc_key::home), ext(119), ext(151)},
    {SDLK_END, ext(pc_key::end), ext(pc_key::end), ext(117), ext(159)},
    {SDLK_PAGEUP, ext(pc_key::page_up), ext(pc_key::page_up), ext(132), ext(153)},
    {SDLK_PAGEDOWN, ext(pc_key::page_down), ext(pc_key::page_down), ext(118), ext(161)},
    {SDLK_INSERT, ext(pc_key::insert), ext(pc_key::insert), ext(146), ext(162)},
    {SDLK_DELETE, ext(pc_key::del), ext(pc_key::del), ext(147), ext(163)},
    {SDLK_F1, ext(59), ext(84), ext(94), ext(104)},
    {SDLK_F2, ext(60), ext(85), ext(95), ext(105)},
    {SDLK_F3, ext(61), ext(86), ext(96), ext(106)},
    {SDLK_F4, ext(62), ext(87), ext(97), ext(107)},
    {SDLK_F5, ext(63), ext(88), ext(98), ext(108)},
    {SDLK_F6, ext(64), ext(89), ext(99), ext(109)},
    {SDLK_F7, ext(65), ext(90), ext(100), ext(110)},
    {SDLK_F8, ext(66), ext(91), ext(101), ext(111)},
    {SDLK_F9, ext(67), ext(92), ext(102), ext(112)},
    {SDLK_F10, ext(pc_key::f10), ext(93), ext(103), ext(113)},
    {SDLK_F11, ext(pc_key::f11), ext(135), ext(137), ext(139)},
    {SDLK_F12, ext(pc_key::f12), ext(136), ext(138), ext(140)},
    // Characters that Ctrl turns into control codes; alone they type text.
    {SDLK_LEFTBRACKET, none, none, 27, none},
    {SDLK_BACKSLASH, none, none, 28, none},
    {SDLK_RIGHTBRACKET, none, none, 29, none},
    {SDLK_6, none, none, 30, none},
    {SDLK_MINUS, none, none, 31, none},
    {SDLK_2, none, none, ext(3), none},
};

// The keypad without Num Lock is the cursor block; with it, it types.
struct KeypadAlias {
    SDL_Keycode keypad, key;
};

// Applied before key_rows is searched, so these keys need no rows there.
const KeypadAlias keypad_aliases[] = {
    {SDLK_KP_8, SDLK_UP},     {SDLK_KP_2, SDLK_DOWN},     {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_6, SDLK_RIGHT},  {SDLK_KP_7, SDLK_HOME},     {SDLK_KP_1, SDLK_END},
    {SDLK_KP_9, SDLK_PAGEUP}, {SDLK_KP_3, SDLK_PAGEDOWN}, {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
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

// With Num Lock on, an aliased key becomes SDLK_UNKNOWN, which matches no row and is no letter, so
// pc_code_for_key yields pc_nothing and the digit has to come as text. Other keys pass through
// unchanged.
SDL_Keycode unalias_keypad(SDL_Keycode key, uint16_t modifiers)
{
    for (const KeypadAlias& alias : keypad_aliases)
        if (alias.keypad == key)
            return (modifiers & KMOD_NUM) ? SDLK_UNKNOWN : alias.key;
    return key;
}

}  // namespace

PcCode pc_code_for_key(SDL_Keycode key, uint16_t modifiers)
{
    // Must come before the search: keypad 8 without Num Lock finds its codes only as SDLK_UP.
    key = unalias_keypad(key, modifiers);
    bool alt = (modifiers & KMOD_ALT) != 0;
    bool ctrl = (modifiers & KMOD_CTRL) != 0;
    bool shift = (modifiers & KMOD_SHIFT) != 0;
    // The chain of tests sets the precedence: Ctrl+Alt+F1 gives ext(104), the Alt code, not
    // ext(94).
    for (const KeyRow& row : key_rows)
        if (row.key == key)
            return alt ? row.alt : ctrl ? row.ctrl : shift ? row.shift : row.plain;
    // Letter keycodes run in ASCII order, so Ctrl+A to Ctrl+Z give 1 to 26; Ctrl+C is 'c' - 'a' +
    // 1 = 3. Shift makes no difference, while a letter with Alt falls through to pc_nothing.
    if (ctrl && !alt && key >= SDLK_a && key <= SDLK_z)
        return static_cast<PcCode>(key - SDLK_a + 1);
    return pc_nothing;
}

PcCode pc_code_for_char(uint32_t code_point)
{
    if (code_point >= 32 && code_point < 127)
        return static_cast<PcCode>(code_point);
    // U+00E9 has index 0xE9 - 0xA0 = 73, which holds 130. A zero entry, such as the one for
    // U+00A4, fails the test and ends as untypable rather than as code 0.
    if (code_point >= 0xA0 && code_point <= 0xFF && latin1_to_cp437[code_point - 0xA0] != 0)
        return latin1_to_cp437[code_point - 0xA0];
    if (code_point < 32 || code_point == 127)
        return pc_nothing;  // control codes come from the keys, not as text
    // Reached by U+0080 to U+009F, by zero entries of the table and by everything above U+00FF, so
    // the euro sign U+20AC becomes '?'.
    return untypable;
}

// Decodes one UTF-8 sequence and returns where the next begins. The caller must stop at the
// terminator itself: on an empty string this stores 0 and returns a pointer past the end.
const char* next_code_point(const char* text, uint32_t* code_point)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // The lead byte's high bits give the length; 0 marks a byte that cannot start a sequence, such
    // as a stray continuation byte.
    int length = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t value = length == 2 ? p[0] & 0x1Fu : length == 3 ? p[0] & 0x0Fu : length == 4 ? p[0] & 0x07u : p[0];
    // A string that ends inside a sequence is not read past its end, because the terminating 0 is
    // no continuation byte and breaks the loop.
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        // Each continuation byte adds six bits: for C3 A9, the lead leaves 3, and 3 << 6 | 0x29
        // gives 0xE9.
        value = value << 6 | (p[i] & 0x3Fu);
    }
    // A malformed sequence yields its first byte as the code point, so a lone E9 reads as U+00E9.
    // Only that byte is skipped, and decoding resumes at the very next one.
    if (length == 0) {
        *code_point = p[0];
        return text + 1;
    }
    *code_point = value;
    return text + length;
}
