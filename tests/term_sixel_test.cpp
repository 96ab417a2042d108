// The sixel and kitty encoders, read back by small decoders: every pixel
// of the laid-out picture in its register's color.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"
#include "machine/terminal/term_kitty.h"
#include "machine/terminal/term_pixels.h"
#include "machine/terminal/term_sixel.h"

namespace {

// A mirror-symmetric screen with many colors per band and long runs.
std::vector<uint8_t> test_screen()
{
    std::vector<uint8_t> s(screen_bytes);
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            int mx = x <= 160 ? x : 320 - x, my = y <= 100 ? y : 200 - y;
            s[y * screen_width + x] = static_cast<uint8_t>((mx / 7 + my * 3 + (mx * my) % 5) % 256);
        }
    return s;
}

std::vector<uint8_t> test_registers()
{
    std::vector<uint8_t> r(768);
    for (int i = 0; i < 768; ++i)
        r[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    return r;
}

struct Decoded {
    int row = 0, col = 0, w = 0, h = 0;
    std::vector<int> reg;                   // per pixel, -1 = never set
    std::vector<std::vector<int>> rgb{256};  // per register, percent
};

int number(const std::string& s, size_t& i)
{
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0');
    return v;
}

Decoded decode_sixel(const std::string& frame)
{
    Decoded d;
    size_t i = frame.find("\x1b[", frame.find("\x1b[?2026h") + 8);
    EXPECT_NE(i, std::string::npos);
    i += 2;
    d.row = number(frame, i) - 1;
    ++i;
    d.col = number(frame, i) - 1;
    i = frame.find('q', i) + 1;
    EXPECT_EQ(frame.substr(i, 5), "\"1;1;");
    i += 5;
    d.w = number(frame, i);
    ++i;
    d.h = number(frame, i);
    d.reg.assign(static_cast<size_t>(d.w) * d.h, -1);
    int x = 0, band = 0, current = 0;
    while (i < frame.size() && frame[i] != '\x1b') {
        char c = frame[i];
        if (c == '#') {
            ++i;
            current = number(frame, i);
            if (frame[i] == ';') {
                ++i;
                EXPECT_EQ(number(frame, i), 2);
                std::vector<int> rgb;
                for (int k = 0; k < 3; ++k) {
                    ++i;
                    rgb.push_back(number(frame, i));
                }
                d.rgb[current] = rgb;
            }
            continue;
        }
        ++i;
        int count = 1;
        if (c == '!') {
            count = number(frame, i);
            c = frame[i++];
        }
        if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            band += 6;
        } else {
            EXPECT_TRUE(c >= '?' && c <= '~') << "byte " << int(c);
            for (int n = 0; n < count; ++n, ++x)
                for (int k = 0; k < 6; ++k)
                    if ((c - '?') >> k & 1) {
                        EXPECT_LT(x, d.w);
                        EXPECT_LT(band + k, d.h);
                        if (x < d.w && band + k < d.h)
                            d.reg[static_cast<size_t>(band + k) * d.w + x] = current;
                    }
        }
    }
    EXPECT_EQ(frame.substr(i), "\x1b\\\x1b[?2026l");
    return d;
}

unsigned percent(uint8_t v6)
{
    return (color_6to8(v6) * 100u + 127u) / 255u;
}

TEST(SixelEncoding, EveryPixelInItsRegisterAtEverySize)
{
    std::vector<uint8_t> screen = test_screen(), registers = test_registers();
    // 1:1, shrunk, enlarged by a fraction, a height not a whole band.
    for (int cell_w : {8, 3, 12}) {
        PixelLayout layout = plan_pixel_layout(80, 41, cell_w, 10, 0, 0);
        SixelImage image;
        encode_sixel_pixels(layout, screen.data(), image);
        std::string frame;
        sixel_frame(layout, image, registers.data(), frame);
        Decoded d = decode_sixel(frame);
        ASSERT_EQ(d.w, layout.width);
        ASSERT_EQ(d.h, layout.height);
        EXPECT_EQ(d.row, layout.row);
        EXPECT_EQ(d.col, layout.col);
        for (int y = 0; y < d.h; ++y)
            for (int x = 0; x < d.w; ++x) {
                int expected = screen[layout.source_y[y] * screen_width + layout.source_x[x]];
                ASSERT_EQ(d.reg[static_cast<size_t>(y) * d.w + x], expected)
                    << "at " << x << "," << y << " of " << d.w << "x" << d.h;
            }
        for (int reg = 0; reg < 256; ++reg) {
            if (d.rgb[reg].empty())
                continue;
            EXPECT_EQ(d.rgb[reg], (std::vector<int>{int(percent(registers[3 * reg])),
                                                    int(percent(registers[3 * reg + 1])),
                                                    int(percent(registers[3 * reg + 2]))}));
        }
    }
}

}  // namespace
