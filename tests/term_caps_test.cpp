// The terminfo strings as they are sent: padding done, never shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/terminal/term_caps.h"

namespace {

struct CapsCase {
    const char* term;
    bool places_cursor;
    std::string clear_screen;  // the entry's clear, padding taken out
    bool alternate_screen;
};

TEST(TerminalCaps, PaddedEntriesAndTerminalsThatCannotDraw)
{
    const CapsCase cases[] = {
        {"vt100", true, "\x1b[H\x1b[J", false},  // clear=\E[H\E[J$<50>
        {"xterm-256color", true, "\x1b[H\x1b[2J", true},
        {"dumb", false, "", false},
    };
    const char* before = std::getenv("TERM");
    std::string saved = before ? before : "";
    for (const CapsCase& c : cases) {
        setenv("TERM", c.term, 1);
        TermCaps caps = terminal_caps();
        EXPECT_EQ(caps.places_cursor, c.places_cursor) << c.term;
        EXPECT_EQ(caps.clear_screen, c.clear_screen) << c.term;
        EXPECT_EQ(!caps.enter_screen.empty(), c.alternate_screen) << c.term;
    }
    if (before)
        setenv("TERM", saved.c_str(), 1);
    else
        unsetenv("TERM");
}

}  // namespace
