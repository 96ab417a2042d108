#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "common/random.h"
#include "common/settings.h"
#include "machine/services.h"
#include "picture/plasma.h"
#include "recording_backend.h"
#include "test_support.h"

using recording::machine;
using recording::screen_copy;

namespace {

class Plasma : public testing::Test {
protected:
    void SetUp() override { recording::reset(); }
};

TEST_F(Plasma, RandomSourceSeededWithZero)
{
    seed_random(0);
    const int expected[] = {0, 346, 130, 10982, 1090, 11656};
    for (int e : expected)
        EXPECT_EQ(draw_random(), e);
}

TEST_F(Plasma, RandomSourceUsesBits16To30OfAFullState)
{
    // The state keeps 32 bits across draws and seeding clears the upper half.
    ReferenceRandom ref(65535);
    seed_random(65535);
    for (int i = 0; i < 100000; ++i)
        ASSERT_EQ(draw_random(), ref.draw()) << "draw " << i;
}

struct FirstCell {
    int16_t color_base;
    uint8_t bottom, left, top, right, center;
};

void PrintTo(const FirstCell& c, std::ostream* os)
{
    *os << "base " << c.color_base;
}

class FirstCellOfSeedZero : public Plasma, public testing::WithParamInterface<FirstCell> {};

TEST_P(FirstCellOfSeedZero, MidpointsAndCenter)
{
    const FirstCell& c = GetParam();
    color_base = c.color_base;
    machine().key_at_poll = 2;  // stop after the first cell
    machine().keys = {'x'};
    seed_random(0);
    generate_picture();
    auto s = screen_copy();
    EXPECT_EQ(pixel(s, 2, 2), 1);    // c1
    EXPECT_EQ(pixel(s, 160, 2), 3);  // c2
    EXPECT_EQ(pixel(s, 81, 100), c.bottom);
    EXPECT_EQ(pixel(s, 2, 51), c.left);
    EXPECT_EQ(pixel(s, 81, 2), c.top);
    EXPECT_EQ(pixel(s, 160, 51), c.right);
    EXPECT_EQ(pixel(s, 81, 51), c.center);
    // ... and each in all four images
    EXPECT_EQ(pixel(s, 239, 149), c.center);
    EXPECT_EQ(pixel(s, 318, 51), c.left);
    EXPECT_EQ(pixel(s, 81, 198), c.top);
}

INSTANTIATE_TEST_SUITE_P(Offsets, FirstCellOfSeedZero,
                         testing::Values(FirstCell{0, 96, 64, 128, 13, 2}, FirstCell{19, 96, 64, 128, 20, 2}));

struct Whole {
    uint16_t seed;
    int16_t color_base;
};

void PrintTo(const Whole& w, std::ostream* os)
{
    *os << "seed " << w.seed << ", base " << w.color_base;
}

class CompletePicture : public Plasma, public testing::WithParamInterface<Whole> {};

TEST_P(CompletePicture, CountsBorderAndSymmetry)
{
    color_base = GetParam().color_base;
    seed_random(GetParam().seed);
    generate_picture();

    EXPECT_EQ(machine().polls, 37205);  // one poll per subdivide call
    // The next draw is the 12,199th after seeding.
    ReferenceRandom ref(GetParam().seed);
    for (int i = 0; i < 12198; ++i)
        ref.draw();
    EXPECT_EQ(draw_random(), ref.draw());

    auto s = screen_copy();
    int border = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (on_border(x, y)) {
                ++border;
                ASSERT_EQ(pixel(s, x, y), 0) << x << "," << y;
            } else {
                ASSERT_NE(pixel(s, x, y), 0) << x << "," << y;
                ASSERT_EQ(pixel(s, x, y), pixel(s, 320 - x, y)) << x << "," << y;
                ASSERT_EQ(pixel(s, x, y), pixel(s, x, 200 - y)) << x << "," << y;
            }
        }
    EXPECT_EQ(border, 1551);
}

INSTANTIATE_TEST_SUITE_P(SeedsAndOffsets, CompletePicture,
                         testing::Values(Whole{0, 0}, Whole{1, 39}, Whole{12345, 19}, Whole{65535, 1},
                                         Whole{40000, 6}));

TEST_F(Plasma, KeyWaitingAtStartLeavesTheNineSeededPixels)
{
    machine().key_at_poll = 0;
    machine().keys = {'x'};
    seed_random(0);
    generate_picture();

    EXPECT_EQ(machine().polls, 1);
    ReferenceRandom ref(0);
    ref.draw();
    ref.draw();
    EXPECT_EQ(draw_random(), ref.draw());  // two draws were made

    auto s = screen_copy();
    std::set<std::pair<int, int>> c1 = {{2, 2}, {318, 2}, {2, 198}, {318, 198}, {160, 100}};
    std::set<std::pair<int, int>> c2 = {{160, 2}, {160, 198}, {2, 100}, {318, 100}};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int expected = c1.count({x, y}) ? 1 : c2.count({x, y}) ? 3 : 0;
            ASSERT_EQ(pixel(s, x, y), expected) << x << "," << y;
        }
}

TEST_F(Plasma, KeyMidwayStopsAtThatPoll)
{
    machine().key_at_poll = 5000;
    machine().keys = {'x'};
    seed_random(7);
    generate_picture();

    auto s = screen_copy();
    EXPECT_EQ(machine().polls_when_key_seen, 5000);
    EXPECT_EQ(s, machine().screen_when_key_seen);  // nothing stored after it
    // A partial picture, still symmetric, with the unpainted points at 0.
    int painted = 0;
    for (int y = 2; y < 199; ++y)
        for (int x = 2; x < 319; ++x) {
            painted += pixel(s, x, y) != 0;
            ASSERT_EQ(pixel(s, x, y), pixel(s, 320 - x, y));
            ASSERT_EQ(pixel(s, x, y), pixel(s, x, 200 - y));
        }
    EXPECT_GT(painted, 9);
    EXPECT_LT(painted, 317 * 197);
    // Every poll after the key returns at once: at most 3 pending quarters
    // per enclosing level are left to poll.
    EXPECT_LE(machine().polls - 5000, 3 * 8);
}

// A seed whose first draw leaves the wanted remainder mod 50.
uint16_t seed_for_remainder(int r)
{
    for (uint32_t s = 0; s < 65536; ++s)
        if (ReferenceRandom(static_cast<uint16_t>(s)).draw() % 50 == r)
            return static_cast<uint16_t>(s);
    return 0;
}

struct Edge {
    uint8_t end_a, end_b;  // the stored bytes at both ends
    int16_t length;        // 2 or more, along a row
    int r;                 // the draw's remainder
    int16_t color_base;
    uint8_t expected;
};

void PrintTo(const Edge& e, std::ostream* os)
{
    *os << "ends " << int{e.end_a} << " and " << int{e.end_b} << ", length " << e.length << ", r " << e.r << ", base "
        << e.color_base;
}

class EdgeMidpoint : public Plasma, public testing::WithParamInterface<Edge> {};

TEST_P(EdgeMidpoint, AverageDisplacementAndClamps)
{
    const Edge& e = GetParam();
    color_base = e.color_base;
    int16_t xb = static_cast<int16_t>(10 + e.length);
    plot_mirrored(10, 20, e.end_a);
    plot_mirrored(xb, 20, e.end_b);
    seed_random(seed_for_remainder(e.r));
    set_edge_midpoint(10, 20, static_cast<int16_t>((10 + xb) / 2), 20, xb, 20);
    EXPECT_EQ(pixel(screen_copy(), (10 + xb) / 2, 20), e.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeMidpoint,
                         testing::Values(Edge{200, 200, 10, 0, 0, 1},      // -56 and -56 with r 0: the floor
                                         Edge{200, 200, 10, 0, 19, 20},    // ... which follows color_base
                                         Edge{127, 127, 158, 49, 0, 255},  // 127 + 154: clamped to 255
                                         Edge{1, 1, 2, 24, 0, 1},          // length 2: +0 below r 25
                                         Edge{1, 1, 2, 25, 0, 2},     // ... and +1 from r 25 (a float 0.02 gives 1)
                                         Edge{10, 20, 2, 49, 0, 16},  // 15 + 1
                                         Edge{1, 4, 158, 30, 0, 96},  // avg 2, 2 + 94.8 truncated
                                         Edge{200, 100, 98, 32, 0, 84}));  // (-56 + 100) / 2 = 22, + 62.72

TEST_F(Plasma, ComputedMidpointIsSkippedWithoutADraw)
{
    plot_mirrored(10, 20, 50);
    plot_mirrored(14, 20, 50);
    plot_mirrored(12, 20, 77);
    seed_random(3);
    set_edge_midpoint(10, 20, 12, 20, 14, 20);
    EXPECT_EQ(pixel(screen_copy(), 12, 20), 77);
    ReferenceRandom ref(3);
    EXPECT_EQ(draw_random(), ref.draw());  // the draw is still the first
}

TEST_F(Plasma, CenterIsTheQuarterOfTheCornersWithOnlyTheStoreClamp)
{
    color_base = 39;
    for (auto [x, y] : {std::pair{10, 10}, {12, 10}, {12, 12}, {10, 12}})
        plot_mirrored(static_cast<int16_t>(x), static_cast<int16_t>(y), 200);
    // Edge midpoints already set, so only the center is computed here.
    for (auto [x, y] : {std::pair{11, 12}, {10, 11}, {11, 10}, {12, 11}})
        plot_mirrored(static_cast<int16_t>(x), static_cast<int16_t>(y), 5);
    machine().key_at_poll = 2;
    machine().keys = {'x'};
    subdivide(10, 10, 12, 12);
    EXPECT_EQ(pixel(screen_copy(), 11, 11), 1);  // (4 * -56) / 4 -> 1, below the floor
}

TEST(Displacement, IntegerFormEqualsTheDoubleForm)
{
    // avg + k * 0.02 (the double nearest 0.02) truncated, then clamped,
    // against avg + k / 50: equal for every value that can occur.
    const double scale = 0.02;
    for (int base : {0, 1, 4, 6, 12, 19, 24, 32, 39})
        for (int avg = -128; avg <= 127; ++avg)
            for (int k = 0; k <= 158 * 49; ++k) {
                auto clamp = [base](int v) { return v < base + 1 ? base + 1 : v >= 255 ? 255 : v; };
                int by_double = clamp(static_cast<int>(std::trunc(avg + k * scale)));
                int by_int = clamp(avg + k / 50);
                ASSERT_EQ(by_double, by_int) << "avg " << avg << " k " << k;
            }
}

}  // namespace
