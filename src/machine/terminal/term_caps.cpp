#include "machine/terminal/term_caps.h"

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
        return {true, "\x1b[?1049h", "\x1b[?1049l", "\x1b[?25l", "\x1b[?25h", "\x1b[H\x1b[2J"};
    const char* cup = tigetstr("cup");
    TermCaps caps = {cup != nullptr && cup != reinterpret_cast<const char*>(-1),
                     string_capability("smcup"),
                     string_capability("rmcup"),
                     string_capability("civis"),
                     string_capability("cnorm"),
                     string_capability("clear")};
    del_curterm(cur_term);
    return caps;
}
