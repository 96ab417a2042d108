/*
 * Builds the color table, turns it, and checks the table in memory and the registers the recording
 * backend received. The fixture resets the backend before each test; build() then sets color_base,
 * runs build_palette and keeps a snapshot in built. Later checks mostly name positions in that
 * snapshot instead of colors, after calling cycle_palette directly or animate_palette for the
 * whole loop. The table and settings are globals changed in place, so build() must come before any
 * turning that is compared with built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include <set>
#include "common/random.h"
#include "common/settings.h"
#include "driver/run.h"
#include "palette/cycle.h"
#include "palette/ramp.h"
#include "recording_backend.h"
#include "test_support.h"

using recording::machine;

namespace {

using Rgb = std::array<int, 3>;

Rgb entry(const PaletteTable& t, int i)
{
    return {t[i][0], t[i][1], t[i][2]};
}

// The registers lie flat, three to an entry: entry 64 is at 192, 193 and 194.
Rgb registered(int i)
{
    auto& r = machine().registers;
    return {r[3 * i], r[3 * i + 1], r[3 * i + 2]};
}

// Copies the table out, since live_palette itself changes under later calls.
std::vector<Rgb> table(const PaletteTable& t)
{
    std::vector<Rgb> v;
    for (int i = 0; i < 256; ++i)
        v.push_back(entry(t, i));
    return v;
}

class Palette : public testing::Test {
protected:
    void SetUp() override { recording::reset(); }
    void build(int16_t base)
    {
        color_base = base;
        build_palette();
        built = table(live_palette);
    }
    std::vector<Rgb> built;
};

struct RampEntry {
    int16_t color_base;
    int entry;
    Rgb rgb;
};

void PrintTo(const RampEntry& e, std::ostream* os)
{
    *os << "base " << e.color_base << ", entry " << e.entry;
}

class Ramp : public Palette, public testing::WithParamInterface<RampEntry> {};

TEST_P(Ramp, Entry)
{
    build(GetParam().color_base);
    EXPECT_EQ(entry(live_palette, GetParam().entry), GetParam().rgb);
    EXPECT_EQ(registered(GetParam().entry), GetParam().rgb);  // sent as stored
}

// Within the first third red is entry - 1 and green 63 less that, plus the base on all three
// channels: entry 33 at base 0 gives 32, 31, 0. Base 39 lifts the peak to 63 + 39 = 102, but
// entries 0 and 193 up stay black. Base 260 has low byte 4, hence 4, 67, 4.
INSTANTIATE_TEST_SUITE_P(Cases, Ramp,
                         testing::Values(RampEntry{0, 0, {0, 0, 0}}, RampEntry{0, 1, {0, 63, 0}},
                                         RampEntry{0, 33, {32, 31, 0}}, RampEntry{0, 64, {63, 0, 0}},
                                         RampEntry{0, 65, {63, 0, 0}}, RampEntry{0, 128, {0, 0, 63}},
                                         RampEntry{0, 129, {0, 0, 63}}, RampEntry{0, 192, {0, 63, 0}},
                                         RampEntry{0, 193, {0, 0, 0}}, RampEntry{0, 255, {0, 0, 0}},
                                         // not clamped: 102 goes to the registers as it is
                                         RampEntry{39, 1, {39, 102, 39}}, RampEntry{39, 64, {102, 39, 39}},
                                         RampEntry{39, 0, {0, 0, 0}}, RampEntry{39, 200, {0, 0, 0}},
                                         // offset 1: each join holds one channel at 64
                                         RampEntry{1, 1, {1, 64, 1}}, RampEntry{1, 64, {64, 1, 1}},
                                         RampEntry{1, 65, {64, 1, 1}}, RampEntry{1, 128, {1, 1, 64}},
                                         RampEntry{1, 129, {1, 1, 64}}, RampEntry{1, 192, {1, 64, 1}},
                                         // only the low byte of color_base is read
                                         RampEntry{256 + 4, 1, {4, 67, 4}}));

TEST_F(Palette, BuildLoadsAllRegistersOnce)
{
    build(0);
    EXPECT_EQ(machine().uploads, 1);
    for (int i = 193; i < 256; ++i)
        EXPECT_EQ(registered(i), (Rgb{0, 0, 0}));
}

TEST_F(Palette, OneFrameOfTheFullRing)
{
    build(0);
    // Start 1 plus step 1 turns the 192 entries by two, so entry 1 takes what entry 3 held.
    // Entries 191 and 192 wrap round to the old 1 and 2, which is why the loop below stops at 190.
    cycle_palette(1, 192, 1, 0);
    EXPECT_EQ(entry(live_palette, 1), (Rgb{2, 61, 0}));
    EXPECT_EQ(entry(live_palette, 190), (Rgb{0, 63, 0}));
    EXPECT_EQ(entry(live_palette, 191), (Rgb{0, 63, 0}));
    EXPECT_EQ(entry(live_palette, 192), (Rgb{1, 62, 0}));
    for (int i = 1; i <= 190; ++i)
        ASSERT_EQ(entry(live_palette, i), built[i + 2]) << i;
    EXPECT_EQ(entry(live_palette, 0), (Rgb{0, 0, 0}));
    for (int i = 193; i < 256; ++i)
        EXPECT_EQ(entry(live_palette, i), (Rgb{0, 0, 0}));
    EXPECT_EQ(table(scratch_palette), built);  // the copy taken first
    EXPECT_EQ(machine().uploads, 2);
}

TEST_F(Palette, RingTurnsInNinetySixFrames)
{
    build(0);
    for (int f = 1; f <= 96; ++f) {
        cycle_palette(1, 192, 1, 0);
        // After 48 frames the ring has moved 96 places, half its length, so entry 1 shows the old
        // entry 97.
        if (f == 48) {
            EXPECT_EQ(entry(live_palette, 1), built[97]);
        }
        // The turn is 2 * f places, which is a multiple of 192 first at f = 96; an earlier match
        // would mean a wrong distance.
        if (f < 96) {
            EXPECT_NE(table(live_palette), built) << f;
        }
    }
    EXPECT_EQ(table(live_palette), built);
}

struct ShortRange {
    int16_t end;
    std::vector<int> sources;  // entry i + 1 takes built[sources[i]]
};

void PrintTo(const ShortRange& r, std::ostream* os)
{
    *os << "end " << r.end;
}

class ShortRanges : public Palette, public testing::WithParamInterface<ShortRange> {};

TEST_P(ShortRanges, RotateByTwo)
{
    build(5);
    cycle_palette(1, GetParam().end, 1, 0);
    for (size_t i = 0; i < GetParam().sources.size(); ++i)
        EXPECT_EQ(entry(live_palette, static_cast<int>(i) + 1), built[GetParam().sources[i]]);
    for (int i = static_cast<int>(GetParam().sources.size()) + 1; i < 256; ++i)
        ASSERT_EQ(entry(live_palette, i), built[i]);
    EXPECT_EQ(machine().uploads, 2);  // uploaded even when nothing moved
}

// The distance of two is taken modulo the length. Lengths 1 and 2 therefore leave everything in
// place, length 3 moves by two so that entry 1 takes 3, and end 0 is an empty range.
INSTANTIATE_TEST_SUITE_P(Ends, ShortRanges,
                         testing::Values(ShortRange{0, {}}, ShortRange{1, {1}}, ShortRange{2, {1, 2}},
                                         ShortRange{3, {3, 1, 2}}, ShortRange{5, {3, 4, 5, 1, 2}}));

TEST_F(Palette, RotationIsByStartPlusStep)
{
    build(0);
    cycle_palette(10, 19, 3, 0);  // 13 places toward entry 10: 3 around a ring of 10
    for (int i = 10; i <= 19; ++i)
        EXPECT_EQ(entry(live_palette, i), built[10 + (i + 3) % 10]);
    cycle_palette(5, 4, 1, 0);  // empty: no remainder taken
    // The first call touched only entries 10 to 19, so built still describes entry 5.
    EXPECT_EQ(entry(live_palette, 5), built[5]);
}

TEST_F(Palette, WaitComesFirstAndIsTheOnlyWait)
{
    build(0);
    // The build's own register upload is dropped from the call list. The delays are not cleared,
    // so the single 60 also shows that the build did not wait.
    machine().calls.clear();
    cycle_palette(1, 192, 1, 60);
    using recording::Call;
    EXPECT_EQ(machine().calls, (std::vector<Call>{Call::delay, Call::registers}));
    EXPECT_EQ(machine().delays, (std::vector<uint16_t>{60}));
}

TEST_F(Palette, RangeEndDrawsScaleTo0Through191)
{
    ReferenceRandom ref(9);
    seed_random(9);
    std::set<int16_t> seen;
    for (int i = 0; i < 20000; ++i) {
        int16_t e = draw_range_end();
        // The division cuts downward: a draw of 32767 gives 6291264 / 32768, which is 191. Hence
        // 192 is never an end.
        ASSERT_EQ(e, 192 * ref.draw() / 32768);
        seen.insert(e);
    }
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 191);
}

TEST_F(Palette, RandomModeOnlyReordersEntries1To191)
{
    build(0);
    random_range = 1;
    // The key shows up at poll 3000 and ends the loop, which uploads once per frame on top of the
    // build's one upload.
    machine().key_at_poll = 3000;
    machine().keys = {'x'};
    // Random ends make the final order hard to predict, so only the collection of colors is
    // compared. The slice covers entries 1 to 191; entry 192 is beyond every drawn end and must
    // stay put.
    auto sorted = [](std::vector<Rgb> v) {
        std::vector<Rgb> part(v.begin() + 1, v.begin() + 192);
        std::sort(part.begin(), part.end());
        return part;
    };
    animate_palette();
    EXPECT_EQ(machine().uploads, 1 + 3000);
    auto now = table(live_palette);
    EXPECT_NE(now, built);
    EXPECT_EQ(sorted(now), sorted(built));
    EXPECT_EQ(now[192], built[192]);
    EXPECT_EQ(now[0], built[0]);
    for (int i = 193; i < 256; ++i)
        EXPECT_EQ(now[i], built[i]);
    EXPECT_GE(range_end, 0);
    EXPECT_LE(range_end, 191);
}

}  // namespace
