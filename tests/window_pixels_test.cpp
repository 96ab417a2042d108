// The per-frame look-up gives the registers' colors, pixel for pixel.
#include <gtest/gtest.h>

#include <vector>

#include "machine/window/window_pixels.h"

namespace {

// Each register keeps six bits; the DAC spreads them over eight.
uint32_t reference_pixel(const uint8_t* rgb, uint8_t index)
{
    auto spread = [](uint8_t v) { v &= 63; return static_cast<uint32_t>((v << 2) | (v >> 4)); };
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

}  // namespace
