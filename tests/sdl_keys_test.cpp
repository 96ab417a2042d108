// The window's keys as the PC console gave them.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "machine/host/pc_keys.h"
#include "machine/sdl/sdl_keys.h"

namespace {

// Joins a scan code to the pc_extended flag, as in ext(63) for F5, so that it can't be confused
// with a character code of the same value.
PcCode ext(uint8_t scan)
{
    return static_cast<PcCode>(pc_extended | scan);
}

// One key press and the code it must give. An expected pc_nothing means that the press alone
// yields no code.
struct KeyCase {
    // Used in the failure message and, with its punctuation replaced, in the test's name.
    const char* name;
    SDL_Keycode key;
    // A mask of KMOD bits, lock states included: KMOD_NUM decides whether keypad 8 means Up or
    // leaves the digit to the text input.
    uint16_t modifiers;
    PcCode expected;
};

// Ctrl with a letter gives its place in the alphabet, so A is 1 and Z is 26, with or without
// Shift. Shift, Ctrl and Alt each move F1 to a code of its own: 84, 94 and 104. Some rows use the
// left modifier and others the right, so a mapping that tests one side's bit alone fails here.
const KeyCase key_cases[] = {
    {"Enter", SDLK_RETURN, 0, 13},
    {"keypad Enter", SDLK_KP_ENTER, 0, 13},
    {"Esc", SDLK_ESCAPE, 0, 27},
    {"Backspace", SDLK_BACKSPACE, 0, 8},
    {"Tab", SDLK_TAB, 0, 9},
    {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, ext(15)},
    {"Ctrl+A", SDLK_a, KMOD_LCTRL, 1},
    {"Ctrl+C", SDLK_c, KMOD_RCTRL, 3},
    {"Ctrl+Shift+Z", SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, 26},
    {"Ctrl+[", SDLK_LEFTBRACKET, KMOD_LCTRL, 27},
    {"Ctrl+Enter", SDLK_RETURN, KMOD_LCTRL, 10},
    {"Up", SDLK_UP, 0, ext(pc_key::up)},
    {"Down", SDLK_DOWN, 0, ext(pc_key::down)},
    {"Left", SDLK_LEFT, 0, ext(pc_key::left)},
    {"Right", SDLK_RIGHT, 0, ext(pc_key::right)},
    {"Shift+Right", SDLK_RIGHT, KMOD_RSHIFT, ext(pc_key::right)},
    {"Ctrl+Left", SDLK_LEFT, KMOD_LCTRL, ext(115)},
    {"Alt+Up", SDLK_UP, KMOD_LALT, ext(152)},
    {"Home", SDLK_HOME, 0, ext(pc_key::home)},
    {"End", SDLK_END, 0, ext(pc_key::end)},
    {"Page Up", SDLK_PAGEUP, 0, ext(pc_key::page_up)},
    {"Page Down", SDLK_PAGEDOWN, 0, ext(pc_key::page_down)},
    {"Insert", SDLK_INSERT, 0, ext(pc_key::insert)},
    {"Delete", SDLK_DELETE, 0, ext(pc_key::del)},
    {"F1", SDLK_F1, 0, ext(pc_key::f1)},
    {"F5", SDLK_F5, 0, ext(63)},
    {"F10", SDLK_F10, 0, ext(pc_key::f10)},
    {"F11", SDLK_F11, 0, ext(pc_key::f11)},
    {"F12", SDLK_F12, 0, ext(pc_key::f12)},
    {"Shift+F1", SDLK_F1, KMOD_LSHIFT, ext(84)},
    {"Ctrl+F1", SDLK_F1, KMOD_LCTRL, ext(94)},
    {"Alt+F1", SDLK_F1, KMOD_LALT, ext(104)},
    {"Alt+F12", SDLK_F12, KMOD_RALT, ext(140)},
    {"keypad 8, Num Lock off", SDLK_KP_8, 0, ext(pc_key::up)},
    {"keypad 0, Num Lock off", SDLK_KP_0, 0, ext(pc_key::insert)},
    {"keypad ., Num Lock off", SDLK_KP_PERIOD, 0, ext(pc_key::del)},
    {"keypad 5, Num Lock off", SDLK_KP_5, 0, ext(76)},
    {"keypad 8, Num Lock on (types 8)", SDLK_KP_8, KMOD_NUM, pc_nothing},
    {"Ctrl+2", SDLK_2, KMOD_LCTRL, ext(3)},
    {"Alt+Enter", SDLK_RETURN, KMOD_LALT, ext(28)},
    // Keys whose character arrives as text.
    {"a", SDLK_a, 0, pc_nothing},
    {"Shift+a", SDLK_a, KMOD_LSHIFT, pc_nothing},
    {"Space", SDLK_SPACE, 0, pc_nothing},
    {"[", SDLK_LEFTBRACKET, 0, pc_nothing},
    // Modifiers alone.
    {"Left Shift", SDLK_LSHIFT, KMOD_LSHIFT, pc_nothing},
    {"Right Shift", SDLK_RSHIFT, KMOD_RSHIFT, pc_nothing},
    {"Left Ctrl", SDLK_LCTRL, KMOD_LCTRL, pc_nothing},
    {"Right Ctrl", SDLK_RCTRL, KMOD_RCTRL, pc_nothing},
    {"Left Alt", SDLK_LALT, KMOD_LALT, pc_nothing},
    {"Right Alt", SDLK_RALT, KMOD_RALT, pc_nothing},
    {"AltGr", SDLK_MODE, KMOD_MODE, pc_nothing},
    {"Caps Lock", SDLK_CAPSLOCK, KMOD_CAPS, pc_nothing},
    {"Num Lock", SDLK_NUMLOCKCLEAR, KMOD_NUM, pc_nothing},
    {"Windows key", SDLK_LGUI, KMOD_LGUI, pc_nothing},
};

class KeyMapping : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, YieldsThePcCode)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(pc_code_for_sdl_key(c.key, c.modifiers), c.expected) << c.name;
}

// GoogleTest accepts only letters, digits and underscores in these names and wants each one
// unique. The index keeps names apart when their punctuation turns into the same underscores:
// "Ctrl+[" in row 9 becomes "Ctrl___9".
std::string test_name(const testing::TestParamInfo<KeyCase>& info)
{
    std::string name;
    // The cast matters because isalnum is undefined for a negative char other than EOF.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyMapping, testing::ValuesIn(key_cases), test_name);

TEST(TypedCharacters, ReadAsTheirCodePage437Byte)
{
    // Three outcomes are covered: the code page's byte, '?' for a character the page lacks, and
    // pc_nothing for control codes. Enter already gives 13 in key_cases, so giving it here as well
    // could make one press count twice.
    const struct {
        uint32_t code_point;
        PcCode expected;
    } cases[] = {
        {'a', 'a'},        {'A', 'A'}, {'!', '!'}, {' ', ' '}, {'~', '~'}, {0xE9, 130},  // e acute
        {0xFC, 129},                                                                     // u umlaut
        {0xA0, 255},                                                                     // no-break space
        {0x20AC, '?'},     // the euro sign: a key, but the PC had no such character
        {13, pc_nothing},  // control codes come from the keys
        {127, pc_nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc_code_for_char(c.code_point), c.expected) << "U+" << std::hex << c.code_point;
}

TEST(TypedCharacters, DecodeFromUtf8OneAtATime)
{
    // Sequences of one, two, three and four bytes come first, then 0xFF, which can't start a
    // sequence, and 0xC3 without its continuation byte. The literal is split before "b" because
    // \xC3b would be read as one longer hex escape.
    const char* text =
        "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\xC3"
        "b";
    // The two malformed bytes come out as their own values, and "b" shows that decoding picks up
    // again right after them.
    const uint32_t expected[] = {'a', 0xE9, 0x20AC, 0x1F600, 0xFF, 0xC3, 'b'};
    for (uint32_t want : expected) {
        // Stops the test if an earlier step took too many bytes, before the decoder is called at
        // the terminator.
        ASSERT_NE(*text, '\0');
        uint32_t code_point = 0;
        // The returned pointer is where the next character starts, so a wrong length in one step
        // shifts all that follow.
        text = next_code_point(text, &code_point);
        EXPECT_EQ(code_point, want);
    }
    EXPECT_EQ(*text, '\0');
}

// A press of the pointer ends the run as a key does; one tap is one press.
TEST(PointerPresses, AreButtonsTouchesAndPensNeverTheWheelOrMotion)
{
    struct PointerCase {
        const char* name;
        SDL_Event event;
        bool press;
    };
    auto event = [](uint32_t type) {
        // Zeroed so that the fields a case leaves unset have a known value.
        SDL_Event e{};
        e.type = type;
        return e;
    };
    // The mouse id matters as much as the button: SDL marks clicks it makes up from a touch with
    // SDL_TOUCH_MOUSEID. The finger event already counts as the press, so counting that click too
    // would turn one tap into two.
    auto button = [&](uint32_t type, uint8_t which_button, uint32_t mouse) {
        SDL_Event e = event(type);
        e.button.button = which_button;
        e.button.which = mouse;
        return e;
    };
    const PointerCase cases[] = {
        {"left click", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0), true},
        {"right click", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 0), true},
        {"middle click", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 0), true},
        {"back button", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_X1, 0), true},
        {"second mouse", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1), true},
        {"touch or pen", event(SDL_FINGERDOWN), true},
        {"a touch's made-up click", button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID), false},
        {"release", button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0), false},
        {"wheel", event(SDL_MOUSEWHEEL), false},
        {"motion", event(SDL_MOUSEMOTION), false},
        {"touch moving", event(SDL_FINGERMOTION), false},
        {"touch lifted", event(SDL_FINGERUP), false},
        {"key", event(SDL_KEYDOWN), false},
    };
    for (const PointerCase& c : cases)
        EXPECT_EQ(is_pointer_press(c.event), c.press) << c.name;
}

}  // namespace
