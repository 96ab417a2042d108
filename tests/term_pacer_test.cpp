// The pace of frames over a link to the terminal, on a fake clock: at most
// one frame on its way, each answered within its form's budget once the
// link is measured, as large as the link allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/terminal/term_pacer.h"

namespace {

const int64_t ms = 1000000;
const int64_t period = 1000 * ms / 30;

// Images (sixel at full, 3/4 and half size) above half blocks (24-bit, 256
// colors), and a frame's size in each at 80 x 24 cells.
const PacerForm sixel_forms[] = {
    {2000 * ms, 64, 0}, {2000 * ms, 36, 0}, {2000 * ms, 16, 0}, {800 * ms, 7, 1}, {800 * ms, 2, 1}};
const size_t sixel_sizes[] = {173000, 97000, 43000, 43500, 12300};
const PacerForm kitty_forms[] = {{800 * ms, 1, 0}, {800 * ms, 7, 1}, {800 * ms, 2, 1}};
const size_t kitty_sizes[] = {36000, 43500, 12300};
const PacerForm block_forms[] = {{800 * ms, 7, 1}, {800 * ms, 2, 1}};
const size_t block_sizes[] = {43500, 12300};

struct Ladder {
    const PacerForm* forms;
    const size_t* sizes;
    unsigned count;
};
const Ladder sixel = {sixel_forms, sixel_sizes, 5};
const Ladder kitty = {kitty_forms, kitty_sizes, 3};
const Ladder blocks = {block_forms, block_sizes, 2};

// A link of bytes a second (from change_ns on, another rate), its round
// trip's delay on top; frames cross it one after the other, each answered
// once its last byte is across.
struct Link {
    int64_t bytes_per_s;
    int64_t delay_ns;
    int64_t change_ns = -1;
    int64_t bytes_per_s_after = 0;
};

struct Frame {
    int64_t sent, answered;
    unsigned form;
    size_t bytes;
    bool measured;  // the link was measured when it went
};

struct Played {
    LinkPacer pacer;
    std::vector<Frame> frames;
    unsigned made = 0;  // frames made, including those made again smaller
    unsigned most_on_their_way = 0;
};

// The display's loop, a millisecond at a time: the start's question, then
// a frame whenever the pacer allows, in its form, made again while refused.
Played play(const Ladder& ladder, const Link& link, int64_t duration)
{
    Played p;
    pacer_forms(p.pacer, ladder.forms, ladder.count);
    pacer_asked(p.pacer, 0, 500 * ms);
    std::vector<std::pair<int64_t, int>> due = {{link.delay_ns, -1}};  // answers to come: when, which frame
    int64_t link_free = 0;                                             // when the link has carried all it was given
    for (int64_t t = 0; t < duration; t += ms) {
        while (!due.empty() && t >= due.front().first) {
            pacer_answered(p.pacer, due.front().first);
            if (due.front().second >= 0)
                p.frames[static_cast<size_t>(due.front().second)].answered = due.front().first;
            due.erase(due.begin());
        }
        if (!pacer_may_send(p.pacer, t, period))
            continue;
        size_t bytes;
        do {
            ++p.made;
            bytes = ladder.sizes[pacer_form(p.pacer, t)];
        } while (!pacer_fits(p.pacer, t, bytes));
        p.frames.push_back({t, -1, p.pacer.form, bytes, p.pacer.measured});
        pacer_sent(p.pacer, t, bytes, true);
        int64_t rate = link.change_ns >= 0 && t >= link.change_ns ? link.bytes_per_s_after : link.bytes_per_s;
        link_free = (t > link_free ? t : link_free) + static_cast<int64_t>(bytes) * 1000 * ms / rate;
        due.push_back({link_free + link.delay_ns, static_cast<int>(p.frames.size()) - 1});
        if (due.size() > p.most_on_their_way)
            p.most_on_their_way = static_cast<unsigned>(due.size());
    }
    return p;
}

// Each frame across the link within its form's budget, counted from when
// it went, so also behind the frames before it: where the pacer knew the
// link (or from the first, expect_first) and had a smaller form left.
void check_budgets(const Played& p, const Ladder& ladder, const Link& link, bool expect_first)
{
    for (size_t i = 0; i < p.frames.size(); ++i) {
        const Frame& f = p.frames[i];
        if (f.answered >= 0 && (f.measured || expect_first) && f.form + 1 < ladder.count) {
            EXPECT_LE(f.answered - f.sent - link.delay_ns, ladder.forms[f.form].budget_ns)
                << "frame " << i << ", form " << f.form << ", " << f.bytes << " bytes";
        }
    }
}

TEST(LinkPacer, FramesAsLargeAsTheLinkAllowsWithinTheirBudget)
{
    const struct {
        const char* name;
        const Ladder& ladder;
        Link link;
        unsigned form;      // where the form settles
        bool expect_first;  // the first frame too within its budget
    } cases[] = {
        {"sixel, 256 kbit/s, 100 ms", sixel, {32000, 100 * ms}, 2, true},
        {"sixel, 256 kbit/s, 400 ms", sixel, {32000, 400 * ms}, 2, true},
        {"sixel, 1 Mbit/s, 100 ms", sixel, {125000, 100 * ms}, 0, true},
        {"sixel, 1 Mbit/s, 400 ms", sixel, {125000, 400 * ms}, 0, true},
        {"sixel, 80 kbit/s: half blocks", sixel, {10000, 100 * ms}, 4, false},
        {"sixel, locally", sixel, {100000000, 1 * ms}, 0, true},
        {"kitty, 256 kbit/s: half blocks", kitty, {32000, 100 * ms}, 2, false},
        {"kitty, 1 Mbit/s", kitty, {125000, 100 * ms}, 0, true},
        {"half blocks, 256 kbit/s: 256 colors", blocks, {32000, 200 * ms}, 1, true},
        {"half blocks, 1 Mbit/s, 100 ms", blocks, {125000, 100 * ms}, 0, true},
        {"half blocks, locally", blocks, {100000000, 1 * ms}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Played p = play(c.ladder, c.link, 40000 * ms);
        ASSERT_GE(p.frames.size(), 8u);
        check_budgets(p, c.ladder, c.link, c.expect_first);
        EXPECT_EQ(p.frames.back().form, c.form);
        // Made again only while finding the form, and now and then trying
        // the form above.
        EXPECT_LE(p.made, p.frames.size() + c.ladder.count + 40000 * ms / climb_pause_ns);
    }
}

TEST(LinkPacer, LocallyThirtyFramesASecond)
{
    Played p = play(sixel, {100000000, 1 * ms}, 10000 * ms);
    EXPECT_GE(p.frames.size(), 290u);  // every 34 ms, a millisecond at a time
    EXPECT_LE(p.frames.size(), 301u);
    EXPECT_EQ(p.frames[3].form, 0u);  // full size after the first few
}

// On a link of long delay the next frame follows before the answer, as
// long as all on their way still cross in time.
TEST(LinkPacer, ALongDelayIsFilledWithFrames)
{
    const Link link = {1250000, 100 * ms};  // 10 Mbit/s
    Played p = play(blocks, link, 10000 * ms);
    check_budgets(p, blocks, link, true);
    EXPECT_GE(p.most_on_their_way, 3u);
    EXPECT_GE(p.frames.size(), 200u);  // one at a time: 7 a second
    EXPECT_EQ(p.frames.back().form, 0u);
}

TEST(LinkPacer, ALinkThatSlowsDownGetsSmallerFrames)
{
    const Link link = {125000, 100 * ms, 10000 * ms, 32000};
    Played p = play(sixel, link, 40000 * ms);
    EXPECT_EQ(p.frames.back().form, 2u);
    // Over the budget: only the frames on their way at the change.
    size_t over = 0;
    for (const Frame& f : p.frames)
        over += f.answered >= 0 && f.answered - f.sent - link.delay_ns > sixel_forms[f.form].budget_ns;
    EXPECT_LE(over, most_on_their_way);
}

TEST(LinkPacer, HalfBlocksOnceGivenUpStay)
{
    Played p = play(kitty, {32000, 100 * ms, 10000 * ms, 100000000}, 30000 * ms);
    EXPECT_EQ(p.frames.back().form, 1u);  // the link is fast again: 24-bit half blocks
    for (size_t i = 1; i < p.frames.size(); ++i)
        EXPECT_NE(p.frames[i].form, 0u) << "frame " << i << " an image again";
}

TEST(LinkPacer, AnAnswerLateOrLost)
{
    LinkPacer p;
    pacer_forms(p, sixel_forms, 5);
    pacer_asked(p, 0, 500 * ms);
    EXPECT_FALSE(pacer_may_send(p, 499 * ms, period));
    EXPECT_EQ(pacer_wait_ns(p, 499 * ms, period), 1 * ms);
    EXPECT_TRUE(pacer_may_send(p, 500 * ms, period));  // the start's: lost, no delay known
    EXPECT_EQ(p.delay_ns, -1);
    // A frame's answer: waited for up to its patience, then lost; the link
    // is at least that slow.
    pacer_sent(p, 1000 * ms, 43000, true);
    EXPECT_TRUE(pacer_waiting(p, 1000 * ms + frame_patience_ns - 1));
    EXPECT_FALSE(pacer_may_send(p, 1000 * ms + frame_patience_ns - 1, period));
    EXPECT_TRUE(pacer_may_send(p, 1000 * ms + frame_patience_ns, period));
    EXPECT_GE(pacer_trip_ns(p, 43000), frame_patience_ns - ms);
    EXPECT_FALSE(pacer_fits(p, 7000 * ms, 43000));
    // An answer that comes after it was given up is no one's.
    pacer_answered(p, 8000 * ms);
    EXPECT_FALSE(pacer_waiting(p, 8000 * ms));
}

// Stopped with a frame on its way (the terminal given back), continued a
// minute later: no slow link learnt, the next frame goes at once.
TEST(LinkPacer, AStopIsNoSlowLink)
{
    Played p = play(blocks, {125000, 100 * ms}, 3000 * ms);
    const int64_t per_kb = p.pacer.ns_per_kb;
    const unsigned form = p.pacer.form;
    pacer_sent(p.pacer, 3000 * ms, 43500, true);
    pacer_given_back(p.pacer);
    EXPECT_TRUE(pacer_may_send(p.pacer, 63000 * ms, period));
    EXPECT_EQ(p.pacer.ns_per_kb, per_kb);
    EXPECT_EQ(pacer_form(p.pacer, 63000 * ms), form);
}

TEST(LinkPacer, TheStartsAnswerIsTheLinksDelay)
{
    LinkPacer p;
    pacer_forms(p, block_forms, 2);
    pacer_asked(p, 0, 500 * ms);
    EXPECT_TRUE(pacer_waiting(p, 100 * ms));
    pacer_answered(p, 150 * ms);
    EXPECT_EQ(p.delay_ns, 150 * ms);
    EXPECT_EQ(pacer_trip_ns(p, 0), 150 * ms);
    // Until a frame has measured the link, it is taken as 256 kbit/s.
    EXPECT_EQ(pacer_trip_ns(p, 32000), 1150 * ms);
    EXPECT_TRUE(pacer_may_send(p, 150 * ms, period));
    // Answered at once: a terminal close by, taken as 100 Mbit/s.
    LinkPacer near;
    pacer_asked(near, 0, 500 * ms);
    pacer_answered(near, 2 * ms);
    EXPECT_EQ(pacer_trip_ns(near, 125000), 12 * ms);
}

TEST(LinkPacer, WithoutAnswersByThePeriodAlone)
{
    LinkPacer p;
    pacer_forms(p, block_forms, 2);
    for (int64_t t = 0, sent = 0; t < 1000 * ms; t += ms)
        if (pacer_may_send(p, t, period)) {
            EXPECT_GE(t - sent, t == 0 ? 0 : period);
            pacer_sent(p, t, 12300, false);
            sent = t;
            EXPECT_EQ(pacer_wait_ns(p, t, period), period);
        }
    EXPECT_FALSE(pacer_waiting(p, 1000 * ms));
}

TEST(LinkPacer, AnswersAtTheEndAreWaitedForTwiceTheLongestTrip)
{
    LinkPacer p;
    EXPECT_EQ(pacer_settle_ns(p), settle_least_ns);
    pacer_sent(p, 0, 43000, true);
    pacer_answered(p, 400 * ms);
    EXPECT_EQ(pacer_settle_ns(p), settle_least_ns + 800 * ms);
    pacer_sent(p, 1000 * ms, 43000, true);
    pacer_answered(p, 3000 * ms);
    EXPECT_EQ(pacer_settle_ns(p), settle_most_ns);
}

}  // namespace
