// saver_command.cpp - the screen saver's command line.
#include "machine/win32_saver/saver_command.h"

SaverCommand saver_command = {SaverMode::full_screen, nullptr};

namespace {

// The window named by a decimal number (Windows writes handles so), or null.
HWND window_named(const wchar_t* text)
{
    unsigned long long handle = 0;
    if (!text || !*text)
        return nullptr;
    for (; *text; ++text) {
        if (*text < L'0' || *text > L'9')
            return nullptr;
        handle = handle * 10 + static_cast<unsigned>(*text - L'0');
    }
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle));
}

}  // namespace

SaverCommand read_saver_command(int argc, wchar_t** argv)
{
    if (argc < 2)
        return {SaverMode::settings, nullptr};
    const wchar_t* word = argv[1];
    if ((word[0] != L'/' && word[0] != L'-') || !word[1] || (word[2] && word[2] != L':'))
        return {SaverMode::full_screen, nullptr};
    const wchar_t* number = word[2] == L':' ? word + 3 : argc > 2 ? argv[2] : nullptr;
    switch (word[1] | 0x20) {  // the letter in lower case
    case L'p': return {SaverMode::preview, window_named(number)};
    case L'c': return {SaverMode::settings, window_named(number)};
    default: return {SaverMode::full_screen, nullptr};
    }
}
