#include "driver/options.h"

#include "common/settings.h"

static void apply_option(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');

    switch (letter) {
    case '1': color_base = 1; break;
    case '2': color_base = 4; break;
    case '3': color_base = 6; break;
    case '4': color_base = 12; break;
    case '5': color_base = 19; break;
    case '6': color_base = 24; break;
    case '7': color_base = 32; break;
    case '8': color_base = 39; break;
    case '9': random_range = 1; break;
    case 'F': frame_delay = 10; break;
    case 'M': frame_delay = 60; break;
    case 'S': frame_delay = 150; break;
    default: break;  // anything else, the end of a lone "-" included
    }
}

// Where '/' separates folders (a POSIX host), a word that starts with it
// and holds another one is an absolute path: "/home/a/x.dta" is no "/h".
static bool is_absolute_slash_path(const char* word)
{
#ifdef HUEWAVE_SLASH_PATHS
    if (word[0] == '/')
        for (const char* c = word + 1; *c != '\0'; ++c)
            if (*c == '/')
                return true;
#endif
    (void)word;
    return false;
}

void parse_options(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (word[0] == '\0')
            continue;  // DOS never hands over an empty word; take it as none
        if ((word[0] == '-' || word[0] == '/') && !is_absolute_slash_path(word))
            apply_option(word[1]);
        else
            picture_path = word;
    }
}
