// web_keys.cpp - keydown's `key` to PC console codes.
#include "machine/web/web_keys.h"

#include <cstring>

#include "machine/host/pc_key_forms.h"

namespace {

constexpr WebPcCode ext(uint8_t scan_code)
{
    return static_cast<WebPcCode>(web_pc_extended | scan_code);
}

struct ExtendedRow {
    const char* name;
    pc_key::Forms forms;
};

const ExtendedRow extended_rows[] = {
    {"ArrowUp", pc_key::up_forms},        {"ArrowDown", pc_key::down_forms},
    {"ArrowLeft", pc_key::left_forms},    {"ArrowRight", pc_key::right_forms},
    {"Home", pc_key::home_forms},         {"End", pc_key::end_forms},
    {"PageUp", pc_key::page_up_forms},    {"PageDown", pc_key::page_down_forms},
    {"Insert", pc_key::insert_forms},     {"Delete", pc_key::del_forms},
    {"Clear", pc_key::center_forms},
};

// Named keys with ASCII codes, alone and with Shift, Ctrl, Alt; then the
// characters Ctrl turns into control codes (they type themselves alone).
struct AsciiRow {
    const char* name;
    WebPcCode plain, shift, ctrl, alt;
};

const AsciiRow ascii_rows[] = {
    {"Enter", 13, 13, 10, ext(28)},
    {"Escape", 27, 27, 27, ext(1)},
    {"Backspace", 8, 8, 127, ext(14)},
    {"Tab", 9, ext(pc_key::shift_tab), ext(148), ext(165)},
};
const AsciiRow keypad_enter = {"Enter", 13, 13, 10, ext(166)};

struct CtrlRow {
    char key;
    WebPcCode ctrl;
};

const CtrlRow ctrl_rows[] = {
    {'[', 27}, {'\\', 28}, {']', 29}, {'6', 30}, {'-', 31}, {'2', ext(pc_key::ctrl_at)},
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

WebPcCode pick(const AsciiRow& row, unsigned held)
{
    return (held & pc_key::alt) ? row.alt : (held & pc_key::ctrl) ? row.ctrl : (held & pc_key::shift) ? row.shift
                                                                                                      : row.plain;
}

// F1..F12 as 1..12, else 0.
unsigned function_key_number(const char* key)
{
    if (key[0] != 'F' || key[1] < '1' || key[1] > '9')
        return 0;
    unsigned n = static_cast<unsigned>(key[1] - '0');
    if (key[2] == '\0')
        return n;
    if (n == 1 && key[2] >= '0' && key[2] <= '2' && key[3] == '\0')
        return 10 + static_cast<unsigned>(key[2] - '0');
    return 0;
}

// The one code point key consists of, or false for a name.
bool single_code_point(const char* key, uint32_t* code_point)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(key);
    int length = p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : (p[0] & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || p[0] == 0)
        return false;
    uint32_t value = length == 2 ? p[0] & 0x1Fu : length == 3 ? p[0] & 0x0Fu : length == 4 ? p[0] & 0x07u : p[0];
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return false;
        value = value << 6 | (p[i] & 0x3Fu);
    }
    *code_point = value;
    return p[length] == 0;
}

WebPcCode code_for_char(uint32_t c, unsigned held)
{
    bool ctrl_only = (held & pc_key::ctrl) && !(held & pc_key::alt);
    if (ctrl_only) {
        uint32_t lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        if (lower >= 'a' && lower <= 'z')
            return static_cast<WebPcCode>(lower - 'a' + 1);
        for (const CtrlRow& row : ctrl_rows)
            if (static_cast<uint32_t>(row.key) == c)
                return row.ctrl;
    }
    if (c >= 32 && c < 127)
        return static_cast<WebPcCode>(c);
    if (c >= 0xA0 && c <= 0xFF && latin1_to_cp437[c - 0xA0] != 0)
        return latin1_to_cp437[c - 0xA0];
    if (c < 32 || c == 127)
        return web_pc_nothing;
    return untypable;
}

}  // namespace

WebPcCode pc_code_for_dom_key(const char* key, unsigned modifiers, bool keypad)
{
    if (unsigned n = function_key_number(key))
        return ext(pc_key::with_modifiers(pc_key::function_key_forms(n), modifiers));
    for (const ExtendedRow& row : extended_rows)
        if (std::strcmp(row.name, key) == 0)
            return ext(pc_key::with_modifiers(row.forms, modifiers));
    if (keypad && std::strcmp(key, "Enter") == 0)
        return pick(keypad_enter, modifiers);
    for (const AsciiRow& row : ascii_rows)
        if (std::strcmp(row.name, key) == 0)
            return pick(row, modifiers);
    uint32_t c;
    if (single_code_point(key, &c))
        return code_for_char(c, modifiers);
    return web_pc_nothing;  // Shift, Control, Alt, Meta, CapsLock, Dead, ...
}
