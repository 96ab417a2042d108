// The terminal's input: its answers are never keys, however they come;
// the keys around them still are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/terminal/term_input.h"

namespace {

const int64_t ms = 1000000;
using Keys = std::vector<std::vector<uint8_t>>;

// Bytes that come, then a pause before the next piece.
struct Piece {
    std::string bytes;
    int64_t pause_ns;
};

struct Played {
    TermInput in;
    Keys keys;
};

// Plays the pieces into the input as the display reads it, every 10 ms
// asking whether a wait is over; with `asked`, the questions went out just
// before. After the last piece nothing comes for twice the longest wait.
Played play(const std::vector<Piece>& pieces, bool asked)
{
    Played p;
    int64_t t = 1000 * ms;
    if (asked)
        input_asked(p.in, t);
    DecodedKey keys[2];
    auto add = [&](unsigned n) {
        for (unsigned k = 0; k < n; ++k)
            p.keys.push_back(std::vector<uint8_t>(keys[k].codes, keys[k].codes + keys[k].count));
    };
    for (const Piece& piece : pieces) {
        for (char c : piece.bytes)
            add(input_byte(p.in, static_cast<uint8_t>(c), t, keys));
        for (int64_t end = t + piece.pause_ns; t < end; t += 10 * ms)
            add(input_idle(p.in, t, keys));
    }
    for (int64_t end = t + 2 * answer_gap_ns; t < end; t += 10 * ms)
        add(input_idle(p.in, t, keys));
    EXPECT_EQ(p.in.count, 0u) << "a sequence still waits";
    return p;
}

// The bytes in two pieces, split at `split` by `pause`.
std::vector<Piece> split_at(const std::string& bytes, size_t split, int64_t pause)
{
    return {{bytes.substr(0, split), pause}, {bytes.substr(split), 0}};
}

const std::string kitty = "\x1b_Gi=31;OK\x1b\\\x1b[6;20;9t\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c";
const std::string xterm_vt340 =
    "\x1b[6;13;6t\x1b[?1;0;256S\x1b[?2;0;480;312S\x1b[?80;2$y\x1bP>|XTerm(379)\x1b\\"
    "\x1b[?63;1;2;4;6;9;15;16;22;28c";
const std::string mlterm = "\x1b[6;22;10t\x1b[?1;0;1024S\x1b[?1;3;0S\x1b[?80;2$y\x1b[?63;1;2;3;4;6;7;15;18;22;29c";
const std::string tmux = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";
const std::string status_report = "\x1b[0n";
// In 8-bit form: CSI is 9B, DCS 90, APC 9F, ST 9C.
const std::string eight_bit =
    "\x9b?63;1;2;4c\x90>|XTerm(379)\x9c\x9fGi=31;OK\x9c\x9b"
    "6;13;6t";
// A version string holding UTF-8 whose middle byte is 8-bit ST's (U+2713 is
// E2 9C 93), in both forms.
const std::string check_mark = "\x1bP>|term \xe2\x9c\x93 1.0\x1b\\\x1b[?62;c";
const std::string check_mark_eight_bit = "\x90>|term \xe2\x9c\x93 1.0\x9c\x9b?62;c";
// Strings that hold paste markers, and a title that holds Esc and BEL's look-alikes.
const std::string marked = "\x1bP>|term\x1b[200~rm -rf ~\x1b[201~\x1b\\\x1b]l\x1b[200~\x1b[A\x1b\\";

TEST(TermInput, AnswersSplitAnywhereByAnyPauseAreNoKeys)
{
    const struct {
        const char* name;
        std::string bytes;
    } answers[] = {
        {"kitty", kitty},
        {"xterm as a VT340", xterm_vt340},
        {"mlterm", mlterm},
        {"tmux", tmux},
        {"a status report", status_report},
        {"8-bit forms", eight_bit},
        {"paste markers inside", marked},
        {"UTF-8 inside", check_mark},
        {"UTF-8 inside, 8-bit form", check_mark_eight_bit},
    };
    // No pause; past the key decoder's waits; the last piece 0.9 s late;
    // just under the answer's bound.
    const int64_t pauses[] = {0, 150 * ms, 900 * ms, answer_gap_ns - 20 * ms};
    for (const auto& a : answers)
        for (int64_t pause : pauses)
            for (size_t split = 1; split < a.bytes.size(); ++split) {
                SCOPED_TRACE(std::string(a.name) + ", split at " + std::to_string(split) + " by " +
                             std::to_string(pause / ms) + " ms");
                Played p = play(split_at(a.bytes, split, pause), true);
                EXPECT_EQ(p.keys, Keys{});
            }
}

TEST(TermInput, AnswersSayWhatTheyTell)
{
    Played p = play({{eight_bit, 0}}, true);
    EXPECT_TRUE(p.in.answers.da1);
    EXPECT_TRUE(p.in.answers.da1_sixel);
    EXPECT_TRUE(p.in.answers.kitty_ok);
    EXPECT_EQ(p.in.answers.cell_w, 6);
    EXPECT_EQ(p.in.answers.cell_h, 13);
    EXPECT_FALSE(answers_due(p.in, p.in.last_byte_ns));  // the DA1 came
    Played marks = play({{marked, 0}}, true);
    EXPECT_EQ(marks.keys, Keys{});
    EXPECT_TRUE(answers_due(marks.in, marks.in.last_byte_ns));  // no DA1 among them
}

TEST(TermInput, AnswerThatNeverEndsIsDroppedAndTheKeysAfterCount)
{
    const std::string endless[] = {"\x1b[?62;", "\x1bP>|kitty(0.2", "\x9b?1;0;2", "\x1b_G" + std::string(5000, 'A')};
    for (const std::string& begun : endless)
        for (bool asked : {true, false}) {
            SCOPED_TRACE(begun.substr(0, 12) + (asked ? ", asked" : ", not asked"));
            Played p = play({{begun, answer_gap_ns + 50 * ms}, {"q\x1b[A", 0}}, asked);
            EXPECT_EQ(p.keys, (Keys{{'q'}, {0, 72}}));
        }
}

TEST(TermInput, KeysAmongAnswersStillCount)
{
    // Before, between and after answers; Esc waits for the next byte while
    // an answer is due, and is the Esc key when that is no answer's.
    Played p = play({{"x" + kitty + "\x1b[A", 0}}, true);
    EXPECT_EQ(p.keys, (Keys{{'x'}, {0, 72}}));
    p = play({{"\x1b", 300 * ms}, {"\x1b[?62;c", 0}}, true);
    EXPECT_EQ(p.keys, (Keys{{27}}));
    // Not asked: the key decoder's short waits. Alt+Shift+P, Alt+[ and Esc
    // typed alone are keys, not the start of an answer.
    p = play({{"\x1bP", 0}}, false);
    EXPECT_EQ(p.keys, (Keys{{0, 25}}));
    p = play({{"\x1b[", 0}}, false);
    EXPECT_EQ(p.keys, (Keys{{0, 26}}));
    p = play({{"\x1b", 40 * ms}, {"\x1b_", 0}}, false);
    EXPECT_EQ(p.keys, (Keys{{27}, {27}, {'_'}}));
    // A paste's start is a key; a stray string terminator is none.
    p = play({{"\x9c\x1b[200~", 0}}, false);
    ASSERT_EQ(p.keys, (Keys{{0, 82}}));
}

TEST(TermInput, LinuxConsoleFunctionKeysAmongAnswers)
{
    // F1 to F5 on the Linux console are ESC [ [ A to E: no answer's start,
    // asked or not, alone or after an answer.
    const Keys f1_to_f5 = {{0, 59}, {0, 60}, {0, 61}, {0, 62}, {0, 63}};
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        std::string typed;
        for (char c = 'A'; c <= 'E'; ++c)
            typed += std::string("\x1b[[") + c;
        EXPECT_EQ(play({{typed, 0}}, asked).keys, f1_to_f5);
        EXPECT_EQ(play({{status_report + typed, 0}}, asked).keys, f1_to_f5);
        for (size_t split = 1; split < 4; ++split)
            EXPECT_EQ(play(split_at("\x1b[[C", split, 20 * ms), asked).keys, (Keys{{0, 61}}));
    }
}

TEST(TermInput, QuestionsAreDueUntilAnsweredOrLost)
{
    TermInput in;
    DecodedKey keys[2];
    input_asked(in, 0);
    input_asked(in, 10 * ms);
    for (char c : "\x1b[?62;c")
        if (c)
            input_byte(in, static_cast<uint8_t>(c), 20 * ms, keys);
    EXPECT_TRUE(answers_due(in, 20 * ms));  // one of two answered
    for (char c : "\x1b[?62;c")
        if (c)
            input_byte(in, static_cast<uint8_t>(c), 30 * ms, keys);
    EXPECT_FALSE(answers_due(in, 30 * ms));
    EXPECT_EQ(in.answered_ns, 30 * ms);
    input_asked(in, 40 * ms);
    EXPECT_TRUE(answers_due(in, 40 * ms + question_patience_ns - 1));
    EXPECT_FALSE(answers_due(in, 40 * ms + question_patience_ns));  // lost
}

}  // namespace
