// term_caps.h - the few terminal-specific strings the terminal display
// needs, from the terminfo entry of $TERM, ready to send (padding done).
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_CAPS_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_CAPS_H

#include <string>

#include "machine/terminal/term_render.h"

struct TermCaps {
    bool places_cursor = false;  // cup: without it no picture can be drawn
    std::string enter_screen;    // smcup: the alternate screen (empty if none)
    std::string leave_screen;    // rmcup: the user's screen back
    std::string hide_cursor;     // civis
    std::string show_cursor;     // cnorm, or only what undoes civis
    std::string clear_screen;    // clear: where there is no alternate screen
    int colors = 256;            // colors: how many; below 8, none to use
};

// The entry of $TERM; xterm's strings where the entry cannot be had.
TermCaps terminal_caps();

// The multiplexer the program runs inside, if any: tmux ($TMUX), else GNU
// screen ($STY, or TERM=screen...). Neither passes images on.
enum class Multiplexer { none, tmux, screen };
Multiplexer multiplexer();

// What the half blocks are drawn in: as the entry's number of colors says,
// 24-bit where COLORTERM says truecolor or 24bit and the entry has 256;
// inside GNU screen the 256 colors, which it shows on any terminal, and
// never 24-bit, which it cannot.
TermColors choose_colors(int terminfo_colors, const char* colorterm, Multiplexer inside);

// Whether the locale's characters are UTF-8 (LC_ALL, LC_CTYPE, LANG), as
// the half blocks need.
bool locale_is_utf8();

#endif
