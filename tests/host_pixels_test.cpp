// The per-frame look-up gives the registers' colors, pixel for pixel, and
// scaled to the window it puts each screen pixel where nearest neighbour
// puts it.
#include <gtest/gtest.h>

#include <vector>

#include "machine/host/host_pixels.h"

namespace {

// Each register keeps six bits; the DAC spreads them over eight.
uint32_t reference_pixel(const uint8_t* rgb, uint8_t index)
{
    auto spread = [](uint8_t v) {
        v &= 63;
        return static_cast<uint32_t>((v << 2) | (v >> 4));
    };
    const uint8_t* reg = rgb + 3 * index;
    return spread(reg[0]) << 16 | spread(reg[1]) << 8 | spread(reg[2]);
}

std::vector<uint8_t> noise(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

TEST(WindowPixels, RegistersShowAsTheDacSpreadsThem)
{
    uint8_t rgb[768] = {};
    const uint8_t reg1[] = {63, 0, 32}, reg2[] = {70, 64, 127};  // 70 keeps 6, 64 keeps 0
    std::copy(reg1, reg1 + 3, rgb + 3);
    std::copy(reg2, reg2 + 3, rgb + 6);
    RegisterColors colors;
    registers_to_colors(rgb, colors);
    EXPECT_EQ(colors[0], 0x000000u);
    EXPECT_EQ(colors[1], 0xFF0082u);
    EXPECT_EQ(colors[2], 0x1800FFu);
}

TEST(WindowPixels, FastConversionEqualsTheReference)
{
    std::vector<uint8_t> rgb = noise(768, 1);  // bytes up to 255: the top bits must go
    std::vector<uint8_t> screen = noise(64000, 2);
    for (int i = 0; i < 256; ++i)
        screen[static_cast<size_t>(i)] = static_cast<uint8_t>(i);  // every index at least once
    RegisterColors colors;
    registers_to_colors(rgb.data(), colors);

    // A whole screen, a row, and short runs that end in the middle of a
    // group; by the way this processor takes and by the portable way.
    using Convert = void (*)(const uint8_t*, uint32_t, const RegisterColors, uint32_t*);
    for (Convert convert : {indices_to_pixels, indices_to_pixels_portable})
        for (uint32_t count : {64000u, 320u, 31u, 17u, 16u, 15u, 9u, 7u, 1u, 0u}) {
            std::vector<uint32_t> pixels(count + 1, 0xDEADBEEFu);
            convert(screen.data(), count, colors, pixels.data());
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(pixels[i], reference_pixel(rgb.data(), screen[i])) << "pixel " << i << " of " << count;
            EXPECT_EQ(pixels[count], 0xDEADBEEFu) << "wrote past " << count;
        }
}

// Output cell i of out shows source cell i * source / out.
TEST(WindowScale, RunsCoverEachOutputCellWithItsNearestSourceCell)
{
    const uint32_t cases[][2] = {
        {320, 1024}, {320, 1440}, {320, 2880}, {320, 320}, {320, 1366}, {200, 768}, {200, 1080},
        {200, 2160}, {200, 201},  {320, 100},  {200, 3},   {320, 1},    {320, 0},  // smaller than the screen too
    };
    for (const auto& c : cases) {
        const uint32_t source = c[0], out = c[1];
        std::vector<uint32_t> runs(source);
        plan_runs(source, out, runs.data());
        uint32_t i = 0;
        for (uint32_t k = 0; k < source; ++k)
            for (uint32_t n = 0; n < runs[k]; ++n, ++i)
                ASSERT_EQ(k, static_cast<uint64_t>(i) * source / out)
                    << "cell " << i << ", " << source << " -> " << out;
        EXPECT_EQ(i, out) << source << " -> " << out;
    }
}

// The picture drawn into a larger surface (the bars around it, a row pitch
// of its own, a start that is not on a 16-byte boundary): every pixel in
// place and in its register's color, nothing outside it touched.
TEST(WindowScale, ScreenLandsInThePictureAreaOnly)
{
    std::vector<uint8_t> screen = noise(64000, 3);
    std::vector<uint8_t> rgb = noise(768, 4);
    RegisterColors colors;
    registers_to_colors(rgb.data(), colors);
    const uint32_t guard = 0xDEADBEEFu;
    const uint32_t sizes[][2] = {{1024, 768}, {1440, 1080}, {1023, 767}, {321, 201}, {100, 75}, {2880, 2160}};
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        const uint32_t left = 3, stride = w + 7;  // in pixels
        std::vector<uint32_t> surface(stride * (h + 2), guard);
        std::vector<uint32_t> scratch(w + row_slack);
        ScalePlan plan = plan_scale(w, h);
        scale_screen(screen.data(), plan, colors, scratch.data(), surface.data() + stride + left, stride * 4);
        for (uint32_t y = 0; y < h + 2; ++y)
            for (uint32_t x = 0; x < stride; ++x) {
                uint32_t got = surface[y * stride + x];
                if (y < 1 || y > h || x < left || x >= left + w) {
                    ASSERT_EQ(got, guard) << "outside the picture at " << x << "," << y << " of " << w << "x" << h;
                    continue;
                }
                uint32_t sx = (x - left) * 320 / w, sy = (y - 1) * 200 / h;
                ASSERT_EQ(got, reference_pixel(rgb.data(), screen[sy * 320 + sx]))
                    << "at " << x - left << "," << y - 1 << " of " << w << "x" << h;
            }
    }
}

}  // namespace
