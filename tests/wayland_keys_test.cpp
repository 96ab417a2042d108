// A Wayland keyboard's presses, through real xkbcommon keymaps, as the PC
// console gave them.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <initializer_list>

#include "machine/host/pc_keys.h"
#include "machine/wayland/wayland_keys.h"

namespace {

PcCode ext(uint8_t scan)
{
    return static_cast<PcCode>(pc_extended | scan);
}

struct KeyCase {
    const char* name;
    const char* layout;
    std::initializer_list<uint32_t> held;  // pressed before the key, in order
    uint32_t key;
    PcCode expected;
};

const KeyCase key_cases[] = {
    {"a", "us", {}, KEY_A, 'a'},
    {"Shift+a", "us", {KEY_LEFTSHIFT}, KEY_A, 'A'},
    {"Caps Lock, a", "us", {KEY_CAPSLOCK}, KEY_A, 'A'},
    {"Ctrl+A", "us", {KEY_LEFTCTRL}, KEY_A, 1},
    {"Ctrl+C", "us", {KEY_RIGHTCTRL}, KEY_C, 3},
    {"Ctrl+Shift+Z", "us", {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_Z, 26},
    {"Alt+x types x", "us", {KEY_LEFTALT}, KEY_X, 'x'},
    {"Enter", "us", {}, KEY_ENTER, 13},
    {"Ctrl+Enter", "us", {KEY_LEFTCTRL}, KEY_ENTER, 10},
    {"keypad Enter", "us", {}, KEY_KPENTER, 13},
    {"Esc", "us", {}, KEY_ESC, 27},
    {"Backspace", "us", {}, KEY_BACKSPACE, 8},
    {"Tab", "us", {}, KEY_TAB, 9},
    {"Shift+Tab", "us", {KEY_LEFTSHIFT}, KEY_TAB, ext(15)},
    {"Ctrl+[", "us", {KEY_LEFTCTRL}, KEY_LEFTBRACE, 27},
    {"Ctrl+2", "us", {KEY_LEFTCTRL}, KEY_2, ext(3)},
    {"Ctrl+6", "us", {KEY_LEFTCTRL}, KEY_6, 30},
    {"Ctrl+-", "us", {KEY_LEFTCTRL}, KEY_MINUS, 31},
    {"Up", "us", {}, KEY_UP, ext(pc_key::up)},
    {"Shift+Right", "us", {KEY_RIGHTSHIFT}, KEY_RIGHT, ext(pc_key::right)},
    {"Ctrl+Left", "us", {KEY_LEFTCTRL}, KEY_LEFT, ext(115)},
    {"Delete", "us", {}, KEY_DELETE, ext(pc_key::del)},
    {"F1", "us", {}, KEY_F1, ext(59)},
    {"F12", "us", {}, KEY_F12, ext(134)},
    {"keypad 8, Num Lock off", "us", {}, KEY_KP8, ext(pc_key::up)},
    {"keypad 5, Num Lock off", "us", {}, KEY_KP5, ext(76)},
    {"keypad ., Num Lock off", "us", {}, KEY_KPDOT, ext(pc_key::del)},
    {"keypad 8, Num Lock on", "us", {KEY_NUMLOCK}, KEY_KP8, '8'},
    {"space", "us", {}, KEY_SPACE, ' '},
    {"German a umlaut", "de", {}, KEY_APOSTROPHE, 132},
    {"German z is y's key", "de", {}, KEY_Y, 'z'},
    {"Shift alone", "us", {}, KEY_LEFTSHIFT, pc_nothing},
    {"Ctrl alone", "us", {}, KEY_RIGHTCTRL, pc_nothing},
    {"Alt alone", "us", {}, KEY_LEFTALT, pc_nothing},
    {"Caps Lock alone", "us", {}, KEY_CAPSLOCK, pc_nothing},
    {"Super alone", "us", {}, KEY_LEFTMETA, pc_nothing},
};

class WaylandKeys : public ::testing::Test {
protected:
    void SetUp() override { context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES); }
    void TearDown() override { xkb_context_unref(context); }

    xkb_keymap* keymap(const char* layout)
    {
        xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
        return xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }

    xkb_context* context = nullptr;
};

TEST_F(WaylandKeys, PressesYieldThePcCodes)
{
    for (const KeyCase& c : key_cases) {
        SCOPED_TRACE(c.name);
        xkb_keymap* map = keymap(c.layout);
        ASSERT_NE(map, nullptr) << "no xkb keymap for " << c.layout;
        xkb_state* state = xkb_state_new(map);
        for (uint32_t held : c.held) {
            xkb_state_update_key(state, held + 8, XKB_KEY_DOWN);
            // A lock key locks on its press and stays locked once released.
            if (held == KEY_CAPSLOCK || held == KEY_NUMLOCK)
                xkb_state_update_key(state, held + 8, XKB_KEY_UP);
        }
        EXPECT_EQ(pc_code_for_wayland_key(state, c.key), c.expected);
        xkb_state_unref(state);
        xkb_keymap_unref(map);
    }
}

}  // namespace
