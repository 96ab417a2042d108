#include "machine/terminal/term_caps.h"

#include <clocale>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

// term.h defines a macro for every capability name; it stays in this file.
#include <curses.h>
#include <term.h>

static std::string* expanding;

static int append_to_expansion(int c)
{
    expanding->push_back(static_cast<char>(c));
    return c;
}

// Through tputs: an entry's padding ("$<50>") is a delay, never text.
static std::string string_capability(const char* name)
{
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return std::string();
    std::string expanded;
    expanding = &expanded;
    tputs(value, 1, append_to_expansion);
    expanding = nullptr;
    return expanded;
}

TermCaps terminal_caps()
{
    int error = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
        return {true, "\x1b[?1049h", "\x1b[?1049l", "\x1b[?25l", "\x1b[?25h", "\x1b[H\x1b[2J", 256};
    const char* cup = tigetstr("cup");
    TermCaps caps = {cup != nullptr && cup != reinterpret_cast<const char*>(-1),
                     string_capability("smcup"),
                     string_capability("rmcup"),
                     string_capability("civis"),
                     string_capability("cnorm"),
                     string_capability("clear"),
                     tigetnum("colors")};
    // Where hiding the cursor is mode 25 alone, showing it again is too:
    // an entry's cnorm may also set modes the run never changed (blinking).
    if (caps.hide_cursor == "\x1b[?25l" && caps.show_cursor.find("\x1b[?25h") != std::string::npos)
        caps.show_cursor = "\x1b[?25h";
    del_curterm(cur_term);
    return caps;
}

Multiplexer multiplexer()
{
    const char* tmux = std::getenv("TMUX");
    const char* sty = std::getenv("STY");
    const char* term = std::getenv("TERM");
    if (tmux && *tmux)
        return Multiplexer::tmux;
    if ((sty && *sty) || (term && std::strncmp(term, "screen", 6) == 0))
        return Multiplexer::screen;
    return Multiplexer::none;
}

TermColors choose_colors(int terminfo_colors, const char* colorterm, Multiplexer inside)
{
    if (inside == Multiplexer::screen)
        return TermColors::cube256;
    if (terminfo_colors < 8)
        return TermColors::mono;
    if (terminfo_colors < 16)
        return TermColors::ansi8;
    if (terminfo_colors < 256)
        return TermColors::ansi16;
    if (colorterm && (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit")))
        return TermColors::truecolor;
    return TermColors::cube256;
}

static bool names_utf8(const char* name)
{
    for (const char* p = name; p && *p; ++p)
        if ((*p == 'U' || *p == 'u') && (strncasecmp(p, "utf-8", 5) == 0 || strncasecmp(p, "utf8", 4) == 0))
            return true;
    return false;
}

bool locale_is_utf8()
{
    // The locale is asked for and put back: the rest of the program keeps "C".
    const char* set = std::setlocale(LC_CTYPE, "");
    bool utf8 = false;
    if (set) {
        utf8 = names_utf8(nl_langinfo(CODESET));
    } else {  // not installed here: by its name
        const char* names[] = {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")};
        for (const char* name : names)
            if (name && *name) {
                utf8 = names_utf8(name);
                break;
            }
    }
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}
