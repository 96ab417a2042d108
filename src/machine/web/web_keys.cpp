// web_keys.cpp - keydown's `key` named as the host's keys, for the one
// table of PC codes.
#include "machine/web/web_keys.h"

#include <cstring>

#include "machine/host/host_keys.h"

namespace {

// What a key the PC had no code for types: a character it cannot show.
const uint32_t replacement_character = 0xFFFD;

struct NamedKey {
    const char* name;
    HostKey key;
};

const NamedKey named_keys[] = {
    {"ArrowUp", HostKey::up},       {"ArrowDown", HostKey::down},      {"ArrowLeft", HostKey::left},
    {"ArrowRight", HostKey::right}, {"Home", HostKey::home},           {"End", HostKey::end},
    {"PageUp", HostKey::page_up},   {"PageDown", HostKey::page_down},  {"Insert", HostKey::insert},
    {"Delete", HostKey::del},       {"Clear", HostKey::center},        {"Enter", HostKey::enter},
    {"Escape", HostKey::escape},    {"Backspace", HostKey::backspace}, {"Tab", HostKey::tab},
};

// The characters whose keys Ctrl turns into control codes.
struct CharKey {
    char c;
    HostKey key;
};

const CharKey char_keys[] = {
    {'[', HostKey::left_bracket}, {'\\', HostKey::backslash}, {']', HostKey::right_bracket},
    {'2', HostKey::digit_2},      {'6', HostKey::digit_6},    {'-', HostKey::minus},
};

// The names of modifier keys, which alone are no key press.
const char* const modifier_keys[] = {
    "Shift", "Control", "Alt",   "AltGraph", "Meta",   "CapsLock",   "NumLock", "ScrollLock",
    "Fn",    "FnLock",  "Hyper", "Super",    "Symbol", "SymbolLock", "OS",
};

bool is_modifier(const char* key)
{
    for (const char* name : modifier_keys)
        if (std::strcmp(name, key) == 0)
            return true;
    return false;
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

HostKey named_key(const char* key, bool keypad)
{
    if (unsigned n = function_key_number(key))
        return host_function_key(n);
    for (const NamedKey& k : named_keys)
        if (std::strcmp(k.name, key) == 0)
            return keypad && k.key == HostKey::enter ? HostKey::keypad_enter : k.key;
    return HostKey::none;
}

// The key that types c, where Ctrl gives it a code of its own.
HostKey key_typing(uint32_t c)
{
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    if (c >= 'a' && c <= 'z')
        return host_letter(c - 'a');
    for (const CharKey& k : char_keys)
        if (static_cast<uint32_t>(k.c) == c)
            return k.key;
    return HostKey::none;
}

}  // namespace

PcCode pc_code_for_dom_key(const char* key, unsigned modifiers, bool keypad)
{
    HostKey named = named_key(key, keypad);
    if (named != HostKey::none)
        return pc_code_for_key(named, modifiers);
    if (is_modifier(key))
        return pc_nothing;
    uint32_t c;
    if (key[0] == '\0' || *next_code_point(key, &c) != '\0')
        c = replacement_character;  // "Dead", "Process" (an input method), "Unidentified", "F13", ...
    PcCode code = pc_code_for_key(key_typing(c), modifiers);
    return code != pc_nothing ? code : pc_code_for_char(c);
}
