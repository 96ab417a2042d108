// What the terminal answers, as the detection reads it, and the keys after.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/terminal/term_detect.h"

namespace {

const int64_t start = 1000;

struct Answered {
    Detector d;
    bool over_early = false;  // over before the deadline
};

// Feeds the answer in two reads split at `split`, asking in between
// whether the detection is over, as the display does.
Answered feed(const std::string& answer, size_t split)
{
    Answered a;
    start_detection(a.d, start);
    for (size_t i = 0; i < answer.size(); ++i) {
        if (i == split && detection_over(a.d, start + 1))
            break;
        detection_take(a.d, static_cast<uint8_t>(answer[i]));
    }
    a.over_early = detection_over(a.d, start + 1);
    if (!a.over_early) {
        EXPECT_TRUE(detection_over(a.d, start + detection_timeout_ns + answer_grace_ns));
    }
    return a;
}

std::string typed(const Detector& d)
{
    return std::string(reinterpret_cast<const char*>(d.typed), d.typed_count);
}

const std::string kitty_answer = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1b[?80;0$y\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c";
const std::string vt340_answer =
    "\x1b[6;13;6t\x1b[?1;0;256S\x1b[?2;0;480;312S\x1b[?80;2$y\x1bP>|XTerm(379)\x1b\\"
    "\x1b[?63;1;2;4;6;9;15;16;22;28c";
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
    const Case cases[] = {
        {"kitty", kitty_answer, false, TermGraphics::kitty, true, ""},
        {"xterm as a VT340", vt340_answer, false, TermGraphics::sixel, true, ""},
        {"xterm without sixel (14 is not 4)", xterm_answer, false, TermGraphics::blocks, true, ""},
        {"16 color registers", "\x1b[?1;0;16S\x1b[?63;1;2;4c", false, TermGraphics::blocks, true, ""},
        {"sixel, registers not told", "\x1b[?62;4c", false, TermGraphics::sixel, true, ""},
        {"tmux by its answers", tmux_answer, false, TermGraphics::blocks, true, ""},
        {"tmux by $TMUX", vt340_answer, true, TermGraphics::blocks, true, ""},
        {"no answer", "", false, TermGraphics::blocks, false, ""},
        {"answers without DA1", "\x1b_Gi=31;OK\x1b\\", false, TermGraphics::kitty, false, ""},
        {"kitty refusing", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;c", false, TermGraphics::blocks, true, ""},
        {"keys typed among the answers",
         "a\x1b[6;13;6t\x1b[A\x1b"
         "b\x1b[?62;4c",
         false, TermGraphics::sixel, true,
         "a\x1b[A\x1b"
         "b"},
        {"a lone Esc before the deadline", "\x1b", false, TermGraphics::blocks, false, "\x1b"},
        {"an overlong answer skipped whole", "\x1bP" + std::string(300, 'x') + "\x1b\\q\x1b[?62;4c", false,
         TermGraphics::sixel, true, "q"},
    };
    for (const Case& c : cases) {
        for (size_t split = 0; split <= c.answer.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + ", split at " + std::to_string(split));
            Answered a = feed(c.answer, split);
            EXPECT_EQ(choose_graphics(a.d.answers, nullptr, c.in_tmux), c.expected);
            EXPECT_EQ(a.over_early, c.over_early);
            EXPECT_EQ(typed(a.d), c.typed);
        }
    }
}

TEST(TermDetection, AnAnswerUnderWayAtTheDeadlineIsReadToItsEnd)
{
    Detector d;
    start_detection(d, start);
    const std::string begun = "\x1b_Gi=31;O", rest = "K\x1b\\";
    for (char c : begun)
        detection_take(d, static_cast<uint8_t>(c));
    EXPECT_FALSE(detection_over(d, d.deadline_ns));
    for (char c : rest)
        detection_take(d, static_cast<uint8_t>(c));
    EXPECT_TRUE(detection_over(d, d.deadline_ns));
    EXPECT_TRUE(d.answers.kitty_ok);
    EXPECT_EQ(typed(d), "");
    // Not for ever: what never ends is given up.
    start_detection(d, start);
    detection_take(d, 0x1b);
    detection_take(d, '[');
    EXPECT_TRUE(detection_over(d, d.deadline_ns + answer_grace_ns));
}

TEST(TermDetection, ReadsSizesAndModes)
{
    TermAnswers k = feed(kitty_answer, 0).d.answers;
    EXPECT_EQ(k.cell_w, 9);
    EXPECT_EQ(k.cell_h, 20);
    EXPECT_EQ(k.sixel_scrolling, 0);  // 0: the mode is not known
    TermAnswers x = feed(vt340_answer, 0).d.answers;
    EXPECT_EQ(x.cell_w, 6);
    EXPECT_EQ(x.cell_h, 13);
    EXPECT_EQ(x.color_registers, 256);
    EXPECT_EQ(x.sixel_max_w, 480);
    EXPECT_EQ(x.sixel_max_h, 312);
    EXPECT_EQ(x.sixel_scrolling, 2);
    TermAnswers plain = feed(xterm_answer, 0).d.answers;
    EXPECT_EQ(plain.color_registers, 0);  // refused: not told
    EXPECT_EQ(plain.sixel_max_w, 0);
}

TEST(TermDetection, OverrideNamesTheChoice)
{
    TermAnswers kitty = feed(kitty_answer, 0).d.answers;
    EXPECT_EQ(choose_graphics(kitty, "sixel", false), TermGraphics::sixel);
    EXPECT_EQ(choose_graphics(kitty, "blocks", false), TermGraphics::blocks);
    EXPECT_EQ(choose_graphics(TermAnswers(), "kitty", true), TermGraphics::kitty);
    EXPECT_EQ(choose_graphics(kitty, "", false), TermGraphics::kitty);  // unknown: ignored
    EXPECT_EQ(choose_graphics(kitty, "Sixel", false), TermGraphics::kitty);
}

// ---- answers that come after the detection gave up --------------------------------

// The keys decode_input finds in bytes that come in `reads` pieces, as
// the display reads them: whatever is left after the last is decided
// (at_end), as after a pause.
std::vector<std::vector<uint8_t>> keys_of(const std::vector<std::string>& reads)
{
    std::vector<std::vector<uint8_t>> keys;
    std::string pending;
    auto take = [&](bool at_end) {
        auto* b = reinterpret_cast<const uint8_t*>(pending.data());
        DecodedKey k = decode_input(b, static_cast<unsigned>(pending.size()), at_end);
        if (k.count)
            keys.push_back(std::vector<uint8_t>(k.codes, k.codes + k.count));
        pending.erase(0, k.used);
        return k.used > 0;
    };
    for (const std::string& read : reads)
        for (char c : read) {
            pending += c;
            while (!pending.empty() && take(false)) {
            }
        }
    while (!pending.empty())
        take(true);
    return keys;
}

TEST(LateAnswers, NeverReachTheKeys)
{
    using Keys = std::vector<std::vector<uint8_t>>;
    const std::string all = kitty_answer + vt340_answer + xterm_answer + tmux_answer;
    EXPECT_EQ(keys_of({all}), Keys{});
    // Split anywhere.
    for (size_t split = 1; split < all.size(); ++split)
        EXPECT_EQ(keys_of({all.substr(0, split), all.substr(split)}), Keys{}) << "split at " << split;
    // The keys around them still count.
    EXPECT_EQ(keys_of({"x" + kitty_answer + "\x1b[A"}), (Keys{{'x'}, {0, 72}}));
    // Alt+Shift+P and Esc typed alone are keys, not the start of an answer.
    EXPECT_EQ(keys_of({"\x1bP"}), (Keys{{0, 25}}));
    EXPECT_EQ(keys_of({"\x1b", "\x1b_"}), (Keys{{27}, {27}, {'_'}}));
}

}  // namespace
