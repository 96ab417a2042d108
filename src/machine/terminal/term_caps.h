// term_caps.h - the few terminal-specific strings the terminal display
// needs, from the terminfo entry of $TERM, ready to send (padding done).
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_CAPS_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_CAPS_H

#include <string>

struct TermCaps {
    bool places_cursor = false;  // cup: without it no picture can be drawn
    std::string enter_screen;    // smcup: the alternate screen (empty if none)
    std::string leave_screen;    // rmcup: the user's screen back
    std::string hide_cursor;     // civis
    std::string show_cursor;     // cnorm
    std::string clear_screen;    // clear: where there is no alternate screen
};

// The entry of $TERM; xterm's strings where the entry cannot be had.
TermCaps terminal_caps();

#endif
