// sdl_keys.cpp - SDL's names of keys and modifiers as the host's.
#include "machine/sdl/sdl_keys.h"

namespace {

// One row of a lookup table. host_key scans the rows from the front and takes the first whose sdl
// matches.
struct KeyName {
    SDL_Keycode sdl;
    HostKey key;
};

// Keys whose codes do not follow one another. Letters and F1 to F12 are missing here because
// host_key works those out by range before it looks.
const KeyName key_names[] = {
    {SDLK_UP, HostKey::up},
    {SDLK_DOWN, HostKey::down},
    {SDLK_LEFT, HostKey::left},
    {SDLK_RIGHT, HostKey::right},
    {SDLK_HOME, HostKey::home},
    {SDLK_END, HostKey::end},
    {SDLK_PAGEUP, HostKey::page_up},
    {SDLK_PAGEDOWN, HostKey::page_down},
    {SDLK_INSERT, HostKey::insert},
    {SDLK_DELETE, HostKey::del},
    {SDLK_RETURN, HostKey::enter},
    {SDLK_KP_ENTER, HostKey::keypad_enter},
    {SDLK_ESCAPE, HostKey::escape},
    {SDLK_BACKSPACE, HostKey::backspace},
    {SDLK_TAB, HostKey::tab},
    {SDLK_LEFTBRACKET, HostKey::left_bracket},
    {SDLK_BACKSLASH, HostKey::backslash},
    {SDLK_RIGHTBRACKET, HostKey::right_bracket},
    {SDLK_2, HostKey::digit_2},
    {SDLK_6, HostKey::digit_6},
    {SDLK_MINUS, HostKey::minus},
};

// SDL names a keypad key the same with Num Lock on or off: off, it is the
// cursor block; on, it types.
const KeyName keypad_names[] = {
    {SDLK_KP_8, HostKey::up},       {SDLK_KP_2, HostKey::down},      {SDLK_KP_4, HostKey::left},
    {SDLK_KP_6, HostKey::right},    {SDLK_KP_7, HostKey::home},      {SDLK_KP_1, HostKey::end},
    {SDLK_KP_9, HostKey::page_up},  {SDLK_KP_3, HostKey::page_down}, {SDLK_KP_0, HostKey::insert},
    {SDLK_KP_PERIOD, HostKey::del}, {SDLK_KP_5, HostKey::center},
};

HostKey host_key(SDL_Keycode sdl, uint16_t modifiers)
{
    // SDL's letter keycodes are the lowercase ASCII codes whatever Shift does, so SDLK_c gives
    // index 2.
    if (sdl >= SDLK_a && sdl <= SDLK_z)
        return host_letter(static_cast<unsigned>(sdl - SDLK_a));
    // F1 to F12 are consecutive in SDL and host_function_key is given the key's own number, so
    // SDLK_F1 gives 0 + 1 = 1.
    if (sdl >= SDLK_F1 && sdl <= SDLK_F12)
        return host_function_key(static_cast<unsigned>(sdl - SDLK_F1) + 1);
    // With Num Lock on the answer is none, since the digit arrives as text and would otherwise
    // count twice.
    for (const KeyName& name : keypad_names)
        if (name.sdl == sdl)
            return (modifiers & KMOD_NUM) ? HostKey::none : name.key;
    for (const KeyName& name : key_names)
        if (name.sdl == sdl)
            return name.key;
    return HostKey::none;
}

// Each KMOD_ mask covers the left and right keys, so either one sets the single bit. Num Lock and
// the rest are dropped.
unsigned host_modifiers(uint16_t modifiers)
{
    return ((modifiers & KMOD_SHIFT) ? pc_key::shift : 0u) | ((modifiers & KMOD_CTRL) ? pc_key::ctrl : 0u) |
           ((modifiers & KMOD_ALT) ? pc_key::alt : 0u);
}

}  // namespace

PcCode pc_code_for_sdl_key(SDL_Keycode key, uint16_t modifiers)
{
    return pc_code_for_key(host_key(key, modifiers), host_modifiers(modifiers));
}

bool is_pointer_press(const SDL_Event& event)
{
    // A click SDL made from a touch carries SDL_TOUCH_MOUSEID and is refused here, as its
    // SDL_FINGERDOWN counts below.
    if (event.type == SDL_MOUSEBUTTONDOWN)
        return event.button.which != SDL_TOUCH_MOUSEID;
    return event.type == SDL_FINGERDOWN;
}
