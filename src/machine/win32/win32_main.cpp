// win32_main.cpp - the start of huewave.exe: Windows hands the command
// line over in UTF-16 (wmain, -municode); the program reads UTF-8, so any
// file name a Windows user can type reaches the picture file's services
// unchanged.
#include "machine/win32/win32_text.h"

int main(int argc, char** argv);

namespace {

// A command line holds at most 32,767 UTF-16 units: at most three bytes of
// UTF-8 each, a NUL per word, a word per two units.
const int max_line_units = 32768;
char words_text[3 * max_line_units + max_line_units];
char* words[max_line_units / 2 + 2];

}  // namespace

int wmain(int argc, wchar_t** wargv)
{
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
