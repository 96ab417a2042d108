// host_keys.cpp - the one table from desktop keys to PC console codes.
#include "machine/host/host_keys.h"

namespace {

const PcCode none = pc_nothing;

// Sets the pc_extended mark on a scan code, which keeps it apart from an ASCII code of the same
// number.
constexpr PcCode ext(uint8_t scan_code)
{
    return static_cast<PcCode>(pc_extended | scan_code);
}

// The extended keys: each one's scan codes alone and with Shift, Ctrl, Alt.
struct ExtendedRow {
    HostKey key;
    pc_key::Forms forms;
};

const ExtendedRow extended_rows[] = {
    {HostKey::up, pc_key::up_forms},           {HostKey::down, pc_key::down_forms},
    {HostKey::left, pc_key::left_forms},       {HostKey::right, pc_key::right_forms},
    {HostKey::home, pc_key::home_forms},       {HostKey::end, pc_key::end_forms},
    {HostKey::page_up, pc_key::page_up_forms}, {HostKey::page_down, pc_key::page_down_forms},
    {HostKey::insert, pc_key::insert_forms},   {HostKey::del, pc_key::del_forms},
    {HostKey::center, pc_key::center_forms},
};

// Keys that yield ASCII control codes, alone and with Shift, Ctrl, Alt (the
// BIOS's choice order); the characters that Ctrl turns into control codes
// type text alone.
struct AsciiRow {
    HostKey key;
    PcCode plain, shift, ctrl, alt;
};

const AsciiRow ascii_rows[] = {
    {HostKey::enter, 13, 13, 10, ext(28)},
    {HostKey::keypad_enter, 13, 13, 10, ext(166)},
    {HostKey::escape, 27, 27, 27, ext(1)},
    {HostKey::backspace, 8, 8, 127, ext(14)},
    {HostKey::tab, 9, ext(pc_key::shift_tab), ext(148), ext(165)},
    {HostKey::left_bracket, none, none, 27, none},
    {HostKey::backslash, none, none, 28, none},
    {HostKey::right_bracket, none, none, 29, none},
    {HostKey::digit_6, none, none, 30, none},
    {HostKey::minus, none, none, 31, none},
    {HostKey::digit_2, none, none, ext(pc_key::ctrl_at), none},
};

// Code page 437 for U+00A0..U+00FF; 0 where it has no such character.
const uint8_t latin1_to_cp437[96] = {
    255, 173, 155, 156, 0,   157, 0,   0,   0,   0,   166, 174, 170, 0,   0,   0,   248, 241, 253, 0,
    0,   230, 0,   250, 0,   0,   167, 175, 172, 171, 0,   168, 0,   0,   0,   0,   142, 143, 146, 128,
    0,   144, 0,   0,   0,   0,   0,   0,   0,   165, 0,   0,   0,   0,   153, 0,   0,   0,   0,   0,
    154, 0,   0,   225, 133, 160, 131, 0,   132, 134, 145, 135, 138, 130, 136, 137, 141, 161, 140, 139,
    0,   164, 149, 162, 147, 0,   148, 246, 0,   151, 163, 150, 129, 0,   0,   152,
};

// A character the PC could not type still is a key press.
const uint8_t untypable = '?';

// Fills forms only when it returns true; after false the caller must not read them.
bool extended_forms(HostKey key, pc_key::Forms& forms)
{
    if (key >= HostKey::f1 && key <= HostKey::f12) {
        // Counts from f1, so F1 gives 1 and F12 gives 12; this needs the twelve enumerators to
        // stay consecutive and in order.
        forms = pc_key::function_key_forms(static_cast<unsigned>(key) - static_cast<unsigned>(HostKey::f1) + 1);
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

// Looks in the extended keys first, then ascii_rows, then the Ctrl letters. A key that ends at
// pc_nothing here may still type text, which pc_code_for_char translates.
PcCode pc_code_for_key(HostKey key, unsigned held)
{
    pc_key::Forms forms;
    if (extended_forms(key, forms))
        return ext(pc_key::with_modifiers(forms, held));
    // The first matching row decides, even when its entry is none. Alt outranks Ctrl and Ctrl
    // outranks Shift: Tab with Ctrl and Shift held gives ext(148).
    for (const AsciiRow& row : ascii_rows)
        if (row.key == key)
            return (held & pc_key::alt)     ? row.alt
                   : (held & pc_key::ctrl)  ? row.ctrl
                   : (held & pc_key::shift) ? row.shift
                                            : row.plain;
    // The exact comparison rules out every other modifier, Alt included. Ctrl-C gives 2 + 1 = 3,
    // the same code as break_key.
    if (held == pc_key::ctrl || held == (pc_key::ctrl | pc_key::shift))
        if (key >= HostKey::a && key <= HostKey::z)
            return static_cast<PcCode>(static_cast<unsigned>(key) - static_cast<unsigned>(HostKey::a) + 1);
    return pc_nothing;
}

PcCode pc_code_for_char(uint32_t code_point)
{
    if (code_point >= 32 && code_point < 127)
        return static_cast<PcCode>(code_point);
    // U+00E9 is entry 73 and gives 130. A 0 in the table, as for U+00A9, falls through to the
    // question mark.
    if (code_point >= 0xA0 && code_point <= 0xFF && latin1_to_cp437[code_point - 0xA0] != 0)
        return latin1_to_cp437[code_point - 0xA0];
    if (code_point < 32 || code_point == 127)
        return pc_nothing;  // control codes come from the keys, not as text
    return untypable;
}

// Decodes one UTF-8 character and returns the position after it. The caller must stop at the
// terminating zero itself, since that byte decodes as a character of length 1.
const char* next_code_point(const char* text, uint32_t* code_point)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // The lead byte's high bits give the length; 0 marks a stray continuation byte or a lead byte
    // of no valid form.
    int length = p[0] < 0x80             ? 1
                 : (p[0] & 0xE0) == 0xC0 ? 2
                 : (p[0] & 0xF0) == 0xE0 ? 3
                 : (p[0] & 0xF8) == 0xF0 ? 4
                                         : 0;
    uint32_t value = length == 2 ? p[0] & 0x1Fu : length == 3 ? p[0] & 0x0Fu : length == 4 ? p[0] & 0x07u : p[0];
    for (int i = 1; i < length; ++i) {
        // A terminating zero fails this test too, so a sequence cut short at the end of the string
        // is never read past it.
        if ((p[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        value = value << 6 | (p[i] & 0x3Fu);
    }
    // A malformed byte stands for itself and only that byte is skipped, so decoding resumes at the
    // next one. A lone E9 before a plain letter thus reads as U+00E9.
    if (length == 0) {
        *code_point = p[0];
        return text + 1;
    }
    *code_point = value;
    return text + length;
}
