// Enlarged and 4:3 images: their sizes, and which screen pixel each shows.
#include <gtest/gtest.h>

#include "export_support.h"
#include "raster.h"
#include "temp_dir.h"

namespace {

// Checks enlargement at two levels. The parameterized suite passes scale and aspect through an
// export request and looks only at the size of the resulting PNG. The Enlarge tests call
// enlarge_screen directly on a made-up 320x200 buffer and compare pixel values, so they show which
// source pixel landed where.
struct SizeCase {
    int scale;
    bool aspect;
    int width, height;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << "scale " << c.scale << (c.aspect ? " 4:3" : ""); }
};

class ImageSizes : public testing::TestWithParam<SizeCase> {
protected:
    TempDir dir;
};

TEST_P(ImageSizes, PngHasTheSizeAsked)
{
    const SizeCase& c = GetParam();
    ExportRequest r = seed_request(0);
    r.scale = c.scale;
    r.aspect = c.aspect;
    RgbImage png = png_of_frame(r, 0);
    EXPECT_EQ(png.width, c.width);
    EXPECT_EQ(png.height, c.height);
}

// 4:3 makes the height 6/5 as large and leaves the width alone: at scale 3, 320 * 3 = 960 and 200
// * 3 * 6 / 5 = 720.
INSTANTIATE_TEST_SUITE_P(Scales, ImageSizes,
                         testing::Values(SizeCase{1, false, 320, 200}, SizeCase{2, false, 640, 400},
                                         SizeCase{5, false, 1600, 1000}, SizeCase{1, true, 320, 240},
                                         SizeCase{3, true, 960, 720}));

// A screen whose every pixel holds its row number.
std::vector<uint8_t> labelled_screen()
{
    std::vector<uint8_t> s(64000);
    // The last row is 199, so each row number fits a byte and stays distinct.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            s[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] = static_cast<uint8_t>(y);
    return s;
}

TEST(Enlarge, IntegerScaleRepeatsEveryPixel)
{
    std::vector<uint8_t> s(64000);
    // Modulo 256, a step right adds 31 and a step down 193. Both are odd, so neighbors differ, and
    // no two rows agree in any column.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<uint8_t>(i * 31 + i / 320);
    // At scale 3 the output pixel x = 4, y = 7 must show column 1 of row 2, s[641].
    IndexImage image = enlarge_screen(s.data(), 3, false);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            ASSERT_EQ(image.pixels[static_cast<size_t>(y * image.width + x)],
                      s[static_cast<size_t>((y / 3) * 320 + x / 3)]);
}

// 4:3 stretches 200 rows to 240: rows stay in order, every row is shown
// once or twice, and the top and the bottom are stretched alike. Columns
// are not stretched.
TEST(Enlarge, AspectStretchesRowsEvenlyAndSymmetrically)
{
    std::vector<uint8_t> s = labelled_screen();
    IndexImage image = enlarge_screen(s.data(), 1, true);
    ASSERT_EQ(image.height, 240);
    // Counts start at zero, so a source row that is never shown fails the last loop.
    std::vector<int> shown_times(200);
    int previous = 0;
    for (int y = 0; y < 240; ++y) {
        int row = image.pixels[static_cast<size_t>(y * 320)];
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(image.pixels[static_cast<size_t>(y * 320 + x)], row);
        EXPECT_GE(row, previous);
        // Rows equally far from top and bottom must mirror each other: if y = 0 shows row 0, y =
        // 239 must show row 199.
        EXPECT_EQ(row + image.pixels[static_cast<size_t>((239 - y) * 320)], 199) << y;
        previous = row;
        ++shown_times[static_cast<size_t>(row)];
    }
    // With 240 output rows for 200 source rows, these limits mean exactly 40 rows are doubled.
    for (int row = 0; row < 200; ++row)
        EXPECT_TRUE(shown_times[static_cast<size_t>(row)] == 1 || shown_times[static_cast<size_t>(row)] == 2) << row;
}

}  // namespace
