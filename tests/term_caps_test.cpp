// The terminfo strings as they are sent: padding done, never shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "machine/terminal/term_caps.h"

namespace {

// Checks what is derived from a terminfo entry and from the environment: cursor placing, the clear
// string, the alternate screen, the color depth, the multiplexer and whether the locale is UTF-8.
// Each test sets its variables through scoped Environment objects and then calls the functions
// under test; choose_colors gets its inputs as arguments instead.
struct CapsCase {
    const char* term;
    bool places_cursor;
    std::string clear_screen;  // the entry's clear, padding taken out
    bool alternate_screen;
    TermColors colors;  // with COLORTERM=truecolor, outside any multiplexer
};

// Sets an environment variable for the scope, and puts back what was there.
struct Environment {
    // The old value is copied, since the pointer getenv returned may not survive the setenv or
    // unsetenv that follows.
    std::string name, saved;
    // Tells an unset variable from an empty one, so that the destructor restores exactly that
    // state.
    bool was_set;
    Environment(const char* n, const char* value) : name(n)
    {
        const char* before = std::getenv(n);
        was_set = before != nullptr;
        saved = was_set ? before : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~Environment()
    {
        if (was_set)
            setenv(name.c_str(), saved.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(TerminalCaps, PaddedEntriesAndTerminalsThatCannotDraw)
{
    const CapsCase cases[] = {
        {"vt100", true, "\x1b[H\x1b[J", false, TermColors::mono},  // clear=\E[H\E[J$<50>
        {"xterm-256color", true, "\x1b[H\x1b[2J", true, TermColors::truecolor},
        {"xterm-mono", true, "\x1b[H\x1b[2J", true, TermColors::mono},
        {"linux", true, "\x1b[H\x1b[J", false, TermColors::ansi8},
        {"xterm-16color", true, "\x1b[H\x1b[2J", true, TermColors::ansi16},
        {"dumb", false, "", false, TermColors::mono},
    };
    for (const CapsCase& c : cases) {
        Environment term("TERM", c.term);
        TermCaps caps = terminal_caps();
        EXPECT_EQ(caps.places_cursor, c.places_cursor) << c.term;
        EXPECT_EQ(caps.clear_screen, c.clear_screen) << c.term;
        EXPECT_EQ(!caps.enter_screen.empty(), c.alternate_screen) << c.term;
        // Every entry gets the same truecolor claim, but linux stays at ansi8: the claim cannot
        // lift an entry with few colors.
        EXPECT_EQ(choose_colors(caps.colors, "truecolor", Multiplexer::none), c.colors) << c.term;
    }
}

TEST(TerminalCaps, GnuScreenGetsTheCubeWhateverColortermSays)
{
    EXPECT_EQ(choose_colors(8, "truecolor", Multiplexer::screen), TermColors::cube256);
    EXPECT_EQ(choose_colors(256, "24bit", Multiplexer::screen), TermColors::cube256);
    EXPECT_EQ(choose_colors(256, "truecolor", Multiplexer::tmux), TermColors::truecolor);
    EXPECT_EQ(choose_colors(256, nullptr, Multiplexer::none), TermColors::cube256);
    Environment tmux("TMUX", nullptr), sty("STY", "1234.pts-0.host");
    EXPECT_EQ(multiplexer(), Multiplexer::screen);
    // Destroyed before the objects above, so STY first returns to 1234.pts-0.host and then to its
    // value from before the test. With TMUX and STY both unset, TERM alone must give screen away.
    Environment no_sty("STY", nullptr), term("TERM", "screen-256color");
    EXPECT_EQ(multiplexer(), Multiplexer::screen);
    Environment in_tmux("TMUX", "/tmp/tmux-0/default,1,0");
    EXPECT_EQ(multiplexer(), Multiplexer::tmux);
}

TEST(TerminalCaps, HalfBlocksOnlyInUtf8)
{
    const struct {
        const char *lc_all, *lc_ctype, *lang;
        bool utf8;
    } cases[] = {
        {nullptr, nullptr, "C.UTF-8", true},
        {nullptr, nullptr, "C", false},
        {nullptr, nullptr, nullptr, false},
        {"C", nullptr, "C.UTF-8", false},
        {nullptr, "C.UTF-8", "C", true},
        {nullptr, nullptr, "en_US.utf8", true},
        {nullptr, nullptr, "de_DE.ISO-8859-1", false},
    };
    for (const auto& c : cases) {
        // Setting or unsetting all three keeps the runner's own locale out. LC_ALL outranks
        // LC_CTYPE, which outranks LANG: LC_ALL=C with LANG=C.UTF-8 gives false.
        Environment all("LC_ALL", c.lc_all), ctype("LC_CTYPE", c.lc_ctype), lang("LANG", c.lang);
        EXPECT_EQ(locale_is_utf8(), c.utf8)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
}

}  // namespace
