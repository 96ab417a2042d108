// The exporter's pictures and palettes are the program's: the picture file
// of a seed, the ramp over it, and the frames of the animation loop.
#include <gtest/gtest.h>

#include <set>

#include "export_support.h"
#include "frame_pace.h"
#include "machine/offscreen/offscreen.h"
#include "scene.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

class Export : public testing::Test {
protected:
    std::vector<uint8_t> seed_zero_screen()
    {
        ExportRequest r = seed_request(0);
        r.dta = "seed0.dta";
        run_export(r);
        return read_bytes("seed0.dta");
    }

    TempDir dir;
};

TEST_F(Export, SeedZeroPictureFileIsTheProgramsOwn)
{
    std::vector<uint8_t> bytes = seed_zero_screen();
    ASSERT_EQ(bytes.size(), 64000u);
    EXPECT_EQ(fingerprint(bytes), seed_zero_fingerprint);
}

class PictureSizes : public Export, public testing::WithParamInterface<size_t> {};

// Loaded as the program loads it: short files leave the rest 0, long ones
// give their first 64,000 bytes; the file itself is left alone.
TEST_P(PictureSizes, LoadAsTheProgramDoes)
{
    std::vector<uint8_t> bytes(GetParam());
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    write_bytes("in.dta", bytes);

    ExportRequest r = picture_request("in.dta");
    r.dta = "out.dta";
    run_export(r);

    std::vector<uint8_t> expected = bytes;
    expected.resize(64000, 0);
    EXPECT_EQ(read_bytes("out.dta"), expected);
    EXPECT_EQ(read_bytes("in.dta"), bytes);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PictureSizes, testing::Values(0, 1, 63999, 64000, 70000));

TEST_F(Export, FrameZeroShowsTheRampOverThePictureWithABlackBorder)
{
    std::vector<uint8_t> screen = seed_zero_screen();
    RgbImage png = png_of_frame(seed_request(0), 0);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);

    Palette ramp = reference_ramp();
    const std::array<uint8_t, 3> black{0, 0, 0};
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (on_border(x, y)) {
                ASSERT_EQ(png.at(x, y), black) << x << "," << y;
            }
            ASSERT_EQ(png.at(x, y), shown(ramp[pixel(screen, x, y)])) << x << "," << y;
        }
}

TEST_F(Export, FullTurnOfTheRingIsTheFreshRampAgain)
{
    RgbImage fresh = png_of_frame(seed_request(0), 0);
    EXPECT_EQ(png_of_frame(seed_request(0), 96), fresh);
    EXPECT_NE(png_of_frame(seed_request(0), 48), fresh);
}

TEST_F(Export, OneFrameGivesEveryValueTheColorOfTwoEntriesOn)
{
    std::vector<uint8_t> screen = seed_zero_screen();
    RgbImage png = png_of_frame(seed_request(0), 1);
    Palette ramp = reference_ramp();

    std::set<int> values_seen;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            int i = pixel(screen, x, y);
            if (i >= 1 && i <= 190) {
                values_seen.insert(i);
                ASSERT_EQ(png.at(x, y), shown(ramp[i + 2])) << "value " << i;
            }
        }
    EXPECT_GT(values_seen.size(), 100u);  // the check covered most of the ring
}

// Under -9 every frame draws its range end from the one random sequence:
// after the generator's 12,198 draws for a generated picture, from the
// first draw for a loaded one (seeded 0).
struct DrawCase {
    const char* name;
    bool generated;
    uint16_t seed;
    const char* options;
    uint8_t color_base;
    int draws_before;
    friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
};

class RandomRange : public Export, public testing::WithParamInterface<DrawCase> {};

TEST_P(RandomRange, RangeEndsComeInTheProgramsOrder)
{
    const DrawCase& c = GetParam();
    PictureSource source;
    source.generated = c.generated;
    source.seed = c.seed;
    if (!c.generated) {
        write_bytes("in.dta", std::vector<uint8_t>(64000, 7));
        source.path = "in.dta";
    }
    start_scene(source, c.options);

    ReferenceRandom random(c.generated ? c.seed : 0);
    for (int n = 0; n < c.draws_before; ++n)
        random.draw();
    Palette expected = reference_ramp(c.color_base);
    for (int frame = 1; frame <= 40; ++frame) {
        next_frame();
        reference_frame(expected, 192 * random.draw() / 32768);
        const uint8_t* registers = offscreen_registers();
        for (int e = 0; e < 256; ++e)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(registers[e * 3 + ch], expected[e][ch] & 63) << "frame " << frame << " entry " << e;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, RandomRange,
                         testing::Values(DrawCase{"generated", true, 0, "-9", 0, 12198},
                                         DrawCase{"generated_seed_4321", true, 4321, "/9 -3", 6, 12198},
                                         DrawCase{"loaded", false, 0, "-9 -8", 39, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Export, OptionsAreTheProgramsOwn)
{
    // -3 raises every channel by 6: entry 1 becomes (6, 69, 6), shown as
    // the six-bit registers keep it.
    start_scene(seed_request(0).source, "-f /3 -x");
    const uint8_t* registers = offscreen_registers();
    EXPECT_EQ(registers[3], 6);
    EXPECT_EQ(registers[4], 69 & 63);
    EXPECT_EQ(scene_frame_delay(), 10);

    EXPECT_THROW(start_scene(seed_request(0).source, "-3 picture.dta"), ExportError);
}

// The window shows each frame at the first refresh after its delay, so a
// frame lasts whole refreshes: 10 ms fit in one (1/70 s), 15 ms need two,
// -M's 60 ms five and -S's 150 ms eleven.
TEST(WindowPace, FramesLastWholeRefreshes)
{
    const struct {
        uint16_t delay_ms;
        int64_t refreshes;
    } cases[] = {{0, 1}, {10, 1}, {14, 1}, {15, 2}, {60, 5}, {150, 11}};
    for (const auto& c : cases) {
        std::vector<int64_t> shown = frame_refreshes(c.delay_ms, 300);
        ASSERT_EQ(shown.size(), 301u);
        for (size_t n = 0; n < shown.size(); ++n)
            ASSERT_EQ(shown[n], static_cast<int64_t>(n) * c.refreshes) << c.delay_ms << " ms, frame " << n + 1;
    }
}

}  // namespace
