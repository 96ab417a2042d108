// win32_keys.cpp - Windows' names of keys and modifiers as the host's.
#include "machine/win32/win32_keys.h"

#include <windows.h>

namespace {

// Turns Windows virtual-key codes into HostKey values and reads which modifiers are down. Letters,
// function keys and Enter are worked out by rule; other keys are looked up in a table, searched
// from its start, and a code found nowhere gives HostKey::none.
struct KeyName {
    unsigned virtual_key;
    HostKey key;
};

const KeyName key_names[] = {
    {VK_UP, HostKey::up},           {VK_DOWN, HostKey::down},
    {VK_LEFT, HostKey::left},       {VK_RIGHT, HostKey::right},
    {VK_HOME, HostKey::home},       {VK_END, HostKey::end},
    {VK_PRIOR, HostKey::page_up},   {VK_NEXT, HostKey::page_down},
    {VK_INSERT, HostKey::insert},   {VK_DELETE, HostKey::del},
    {VK_CLEAR, HostKey::center},  // keypad 5, Num Lock off
    {VK_ESCAPE, HostKey::escape},   {VK_BACK, HostKey::backspace},
    {VK_TAB, HostKey::tab},         {VK_OEM_4, HostKey::left_bracket},
    {VK_OEM_5, HostKey::backslash}, {VK_OEM_6, HostKey::right_bracket},
    {'2', HostKey::digit_2},        {'6', HostKey::digit_6},
    {VK_OEM_MINUS, HostKey::minus},
};

}  // namespace

HostKey host_key_for_virtual_key(unsigned virtual_key, bool extended)
{
    if (virtual_key >= 'A' && virtual_key <= 'Z')
        return host_letter(virtual_key - 'A');
    // VK_F1 to VK_F12 are consecutive and the host counts function keys from 1, so VK_F3 gives 2 +
    // 1 = 3.
    if (virtual_key >= VK_F1 && virtual_key <= VK_F12)
        return host_function_key(virtual_key - VK_F1 + 1);
    if (virtual_key == VK_RETURN)
        return extended ? HostKey::keypad_enter : HostKey::enter;
    for (const KeyName& name : key_names)
        if (name.virtual_key == virtual_key)
            return name.key;
    return HostKey::none;
}

unsigned held_modifiers()
{
    // The top bit is set while the key is down. GetKeyState answers as of the messages this thread
    // has taken from its queue, so the modifiers match the key message being handled.
    auto down = [](int virtual_key) { return (GetKeyState(virtual_key) & 0x8000) != 0; };
    return (down(VK_SHIFT) ? pc_key::shift : 0u) | (down(VK_CONTROL) ? pc_key::ctrl : 0u) |
           (down(VK_MENU) ? pc_key::alt : 0u);
}
