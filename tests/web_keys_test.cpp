// The browser's keydown `key` values as the PC console gave them.
#include <gtest/gtest.h>

#include "machine/host/pc_key_forms.h"
#include "machine/web/web_keys.h"

namespace {

PcCode ext(uint8_t scan)
{
    return static_cast<PcCode>(pc_extended | scan);
}

const unsigned shift = pc_key::shift, ctrl = pc_key::ctrl, alt = pc_key::alt;

struct KeyCase {
    const char* key;
    unsigned modifiers;
    bool keypad;
    PcCode expected;
};

const KeyCase key_cases[] = {
    // typed characters, with the layout and Shift already applied
    {"a", 0, false, 'a'},
    {"A", shift, false, 'A'},
    {" ", 0, false, ' '},
    {"~", shift, false, '~'},
    {"8", 0, true, '8'},              // keypad with Num Lock on types
    {"\xc3\xa9", 0, false, 130},      // é in code page 437
    {"\xc2\xa0", 0, false, 255},      // no-break space
    {"\xe2\x82\xac", 0, false, '?'},  // € has no PC code, still a key
    {"a", alt, false, 'a'},
    // Ctrl turns letters and a few characters into control codes
    {"a", ctrl, false, 1},
    {"Z", ctrl | shift, false, 26},
    {"[", ctrl, false, 27},
    {"-", ctrl, false, 31},
    {"2", ctrl, false, ext(pc_key::ctrl_at)},
    {"a", ctrl | alt, false, 'a'},
    // named keys with ASCII codes
    {"Enter", 0, false, 13},
    {"Enter", ctrl, false, 10},
    {"Enter", alt, false, ext(28)},
    {"Enter", alt, true, ext(166)},
    {"Escape", 0, false, 27},
    {"Backspace", ctrl, false, 127},
    {"Tab", shift, false, ext(pc_key::shift_tab)},
    // the extended keys, Alt before Ctrl before Shift
    {"ArrowUp", 0, false, ext(pc_key::up)},
    {"ArrowRight", shift, false, ext(pc_key::right)},
    {"ArrowLeft", ctrl, false, ext(115)},
    {"ArrowUp", alt | ctrl, false, ext(152)},
    {"Home", 0, true, ext(pc_key::home)},  // keypad 7 with Num Lock off
    {"PageDown", 0, false, ext(pc_key::page_down)},
    {"Insert", 0, false, ext(pc_key::insert)},
    {"Delete", ctrl, false, ext(147)},
    {"Clear", 0, true, ext(76)},  // keypad 5 with Num Lock off
    {"F1", 0, false, ext(pc_key::f1)},
    {"F10", 0, false, ext(pc_key::f10)},
    {"F11", 0, false, ext(pc_key::f11)},
    {"F12", alt, false, ext(140)},
    {"F1", shift, false, ext(84)},
    // nothing: modifiers alone
    {"Shift", shift, false, pc_nothing},
    {"Control", ctrl, false, pc_nothing},
    {"Alt", alt, false, pc_nothing},
    {"AltGraph", ctrl | alt, false, pc_nothing},
    {"Meta", 0, false, pc_nothing},
    {"CapsLock", 0, false, pc_nothing},
    {"NumLock", 0, false, pc_nothing},
    // keys the PC had no code for, and keys whose character is not known
    // yet, are still presses
    {"Dead", 0, false, '?'},
    {"Process", 0, false, '?'},  // every letter while an input method is on
    {"Process", ctrl, false, '?'},
    {"Unidentified", 0, false, '?'},
    {"F13", 0, false, '?'},
    {"F", shift, false, 'F'},
    {"F0", 0, false, '?'},
    {"ContextMenu", 0, false, '?'},
    {"", 0, false, '?'},
};

TEST(WebKeys, KeydownKeysGiveThePcCodes)
{
    for (const KeyCase& c : key_cases)
        EXPECT_EQ(pc_code_for_dom_key(c.key, c.modifiers, c.keypad), c.expected)
            << "key \"" << c.key << "\" modifiers " << c.modifiers << (c.keypad ? " keypad" : "");
}

}  // namespace
