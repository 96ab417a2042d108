// What the terminal answers, as the start reads it, and the keys among them.
#include <gtest/gtest.h>

#include <string>

#include "machine/terminal/term_detect.h"
#include "machine/terminal/term_input.h"

namespace {

// Plays recorded terminal answers byte by byte through the input decoder and checks what is
// concluded from them: the graphics method, the sizes and modes, which further questions are worth
// asking, and which bytes were really keys. feed() does the playing on a simulated clock in
// nanoseconds, so no test sleeps. The decoder's state gathers the answers, and the tests pass
// these on to the functions that choose.
const int64_t start = 1000;
const int64_t ms = 1000000;

// What one run of feed() leaves behind: the decoder's final state with the parsed answers in it,
// and the keys that came out on the way.
struct Answered {
    TermInput in;
    bool over_early = false;  // all answered before the deadline
    std::string typed;        // the keys found, as their codes
};

// Appends by count and not as a C string, because a special key's codes begin with a zero byte:
// the up arrow is 0 and 'H'.
void add_keys(Answered& a, const DecodedKey* keys, unsigned n)
{
    for (unsigned k = 0; k < n; ++k)
        a.typed.append(reinterpret_cast<const char*>(keys[k].codes), keys[k].count);
}

// Feeds the answer as the display reads it, in two reads split at `split`
// a millisecond apart, the questions asked at start; then nothing more
// comes for a long while.
Answered feed(const std::string& answer, size_t split)
{
    Answered a;
    input_asked(a.in, start);
    int64_t t = start;
    DecodedKey keys[2];
    for (size_t i = 0; i < answer.size(); ++i) {
        // The pause falls before byte number `split`. With split equal to the length it never
        // comes, and the answer arrives in one read.
        if (i == split)
            add_keys(a, keys, input_idle(a.in, t += ms, keys));
        add_keys(a, keys, input_byte(a.in, static_cast<uint8_t>(answer[i]), t, keys));
    }
    // Taken before the idle loop below, which moves the clock far past the last byte. Without a
    // DA1 the questions are still due here, so the result is false.
    a.over_early = !answers_due(a.in, t) && t < start + detection_timeout_ns;
    // Outlasts the longest wait for the rest of an answer, so that a sequence left open is
    // settled: a lone Esc comes out as a key here.
    for (int64_t end = t + 2 * answer_gap_ns; t < end; t += 10 * ms)
        add_keys(a, keys, input_idle(a.in, t, keys));
    EXPECT_EQ(a.in.count, 0u);
    return a;
}

// Accepts the graphics question and gives a cell 20 high and 9 wide, height first; its DA1 does
// not list 4, the number for sixel.
const std::string kitty_answer = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[?80;0$y\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c";
// Reports 256 color registers, a largest sixel picture of 480 by 312, and a DA1 that lists 4.
const std::string vt340_answer =
    "\x1b[6;13;6t\x1b[?1;0;256S\x1b[?2;0;480;312S\x1b[?80;2$y\x1bP>|XTerm(379)\x1b\\"
    "\x1b[?63;1;2;4;6;9;15;16;22;28c";
// Both S questions are refused with status 3, and the DA1 has 14 but no 4, which a search for the
// bare digit would get wrong.
const std::string xterm_answer =
    "\x1b[?1;3S\x1b[?2;3S\x1b[?80;2$y\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;14;15;16;17;18;21;22;28c";
const std::string tmux_answer = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";

struct Case {
    const char* name;
    std::string answer;
    bool in_tmux;
    TermGraphics expected;
    bool over_early;
    std::string typed;
};

TEST(TermDetection, ChoosesFromTheAnswersSplitAnywhere)
{
    // In the case with typed keys the literal is broken after \x1b, as a following b would be read
    // as another hex digit. Its expected keys are a, the up arrow (0, 'H') and Alt+b (0, 0x30),
    // with the length 5 given because of the zero bytes.
    const Case cases[] = {
        {"kitty", kitty_answer, false, TermGraphics::kitty, true, ""},
        {"xterm as a VT340", vt340_answer, false, TermGraphics::sixel, true, ""},
        {"xterm without sixel (14 is not 4)", xterm_answer, false, TermGraphics::blocks, true, ""},
        {"16 color registers", "\x1b[?1;0;16S\x1b[?63;1;2;4c", false, TermGraphics::blocks, true, ""},
        {"16 color registers, 1024 to be had", "\x1b[?1;0;16S\x1b[?1;0;1024S\x1b[?63;1;2;4c", false,
         TermGraphics::sixel, true, ""},
        {"no color registers", "\x1b[?1;0;0S\x1b[?1;0;1024S\x1b[?63;1;2;4c", false, TermGraphics::blocks, true, ""},
        {"sixel, registers not told", "\x1b[?62;4c", false, TermGraphics::sixel, true, ""},
        {"tmux by its answers", tmux_answer, false, TermGraphics::blocks, true, ""},
        {"tmux by $TMUX", vt340_answer, true, TermGraphics::blocks, true, ""},
        {"no answer", "", false, TermGraphics::blocks, false, ""},
        {"answers without DA1", "\x1b_Gi=31;OK\x1b\\", false, TermGraphics::kitty, false, ""},
        {"kitty refusing", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c", false, TermGraphics::blocks, true, ""},
        {"keys typed among the answers",
         "a\x1b[6;13;6t\x1b[A\x1b"
         "b\x1b[?62;4c",
         false, TermGraphics::sixel, true, std::string("a\0H\0\x30", 5)},
        {"a lone Esc before the deadline", "\x1b", false, TermGraphics::blocks, false, "\x1b"},
        {"a lone Esc before the deadline", "\x1b", false, TermGraphics::blocks, false, "\x1b"},
        {"an overlong answer skipped whole", "\x1bP" + std::string(300, 'x') + "\x1b\\q\x1b[?62;4c", false,
         TermGraphics::sixel, true, "q"},
    };
    for (const Case& c : cases) {
        // Includes 0 and the full length, so an empty answer still gets one run.
        for (size_t split = 0; split <= c.answer.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
            Answered a = feed(c.answer, split);
            EXPECT_EQ(choose_graphics(a.in.answers, nullptr, c.in_tmux), c.expected);
            EXPECT_EQ(a.over_early, c.over_early);
            EXPECT_EQ(a.typed, c.typed);
        }
    }
}

TEST(TermDetection, ReadsSizesAndModes)
{
    TermAnswers k = feed(kitty_answer, 0).in.answers;
    EXPECT_EQ(k.cell_w, 9);
    EXPECT_EQ(k.cell_h, 20);
    EXPECT_EQ(k.sixel_scrolling, 0);  // 0: the mode is not known
    TermAnswers x = feed(vt340_answer, 0).in.answers;
    EXPECT_EQ(x.cell_w, 6);
    EXPECT_EQ(x.cell_h, 13);
    EXPECT_EQ(x.color_registers, 256);
    EXPECT_EQ(x.sixel_max_w, 480);
    EXPECT_EQ(x.sixel_max_h, 312);
    EXPECT_EQ(x.sixel_scrolling, 2);
    TermAnswers plain = feed(xterm_answer, 0).in.answers;
    EXPECT_EQ(plain.color_registers, -1);  // refused: not told
    EXPECT_EQ(plain.sixel_max_w, 0);
}

TEST(TermDetection, SixelQuestionsOnlyWhereDa1ListsSixel)
{
    EXPECT_FALSE(sixel_worth_asking(feed(kitty_answer, 0).in.answers, nullptr));
    EXPECT_FALSE(sixel_worth_asking(feed(xterm_answer, 0).in.answers, nullptr));
    EXPECT_FALSE(sixel_worth_asking(feed(tmux_answer, 0).in.answers, nullptr));
    EXPECT_TRUE(sixel_worth_asking(feed("\x1b[?63;1;2;4c", 0).in.answers, nullptr));
    // Naming sixel makes the questions worthwhile even though this DA1 does not list it.
    EXPECT_TRUE(sixel_worth_asking(feed(kitty_answer, 0).in.answers, "sixel"));
    EXPECT_FALSE(registers_to_set(feed(vt340_answer, 0).in.answers));  // 256 already
    // 16 registers now and 1024 to be had, so raising the number is worthwhile.
    EXPECT_TRUE(registers_to_set(feed("\x1b[?1;0;16S\x1b[?1;0;1024S", 0).in.answers));
}

TEST(TermDetection, OverrideNamesTheChoice)
{
    TermAnswers kitty = feed(kitty_answer, 0).in.answers;
    EXPECT_EQ(choose_graphics(kitty, "sixel", false), TermGraphics::sixel);
    EXPECT_EQ(choose_graphics(kitty, "blocks", false), TermGraphics::blocks);
    // The name wins over both the lack of answers and tmux.
    EXPECT_EQ(choose_graphics(TermAnswers(), "kitty", true), TermGraphics::kitty);
    EXPECT_EQ(choose_graphics(kitty, "", false), TermGraphics::kitty);  // unknown: ignored
    // Names are matched with their case, so this one is ignored and the answers decide.
    EXPECT_EQ(choose_graphics(kitty, "Sixel", false), TermGraphics::kitty);
}

}  // namespace
