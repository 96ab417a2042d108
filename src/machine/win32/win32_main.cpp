// win32_main.cpp - the start of huewave.exe: Windows hands the command
// line over in UTF-16 (wmain, -municode); the program reads UTF-8, so any
// file name a Windows user can type reaches the picture file's services
// unchanged.
//
// /?, -?, --help or --version alone is answered in a message box (a window
// program has no console to print to), and nothing else happens.
#include <windows.h>

#include "machine/host/usage.h"
#include "machine/win32/win32_text.h"

int main(int argc, char** argv);

namespace {

// A command line holds at most 32,767 UTF-16 units: at most three bytes of
// UTF-8 each, a NUL per word, a word per two units.
const int max_line_units = 32768;
char words_text[3 * max_line_units + max_line_units];
char* words[max_line_units / 2 + 2];

bool answered(int argc, wchar_t** wargv)
{
    if (argc != 2)
        return false;
    const wchar_t* word = wargv[1];
    bool help = lstrcmpW(word, L"/?") == 0 || lstrcmpW(word, L"-?") == 0 || lstrcmpW(word, L"--help") == 0;
    if (!help && lstrcmpW(word, L"--version") != 0)
        return false;
    static wchar_t text[sizeof usage_text];
    utf8_to_wide(help ? usage_text : version_text, text, sizeof usage_text);
    MessageBoxW(nullptr, text, L"huewave", MB_OK | MB_ICONINFORMATION);
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** wargv)
{
    if (answered(argc, wargv))
        return 0;
    int count = 0, used = 0;
    for (int i = 0; i < argc && count < max_line_units / 2; ++i) {
        int n = wide_to_utf8(wargv[i], words_text + used, static_cast<int>(sizeof words_text) - used);
        if (n < 0)
            break;
        words[count++] = words_text + used;
        used += n + 1;
    }
    words[count] = nullptr;
    return main(count, words);
}
