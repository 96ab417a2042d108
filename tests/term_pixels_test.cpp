// The terminal's pixel path: the layout, and the sixel and kitty encoders
// read back by small decoders, every pixel in its register's color.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
            // Columns x and 320 - x get the same mx, and rows y and 200 - y the same my: x = 10
            // and x = 310 both give mx = 10. Column 0 and row 0 have no partner on the screen.
            int mx = x <= 160 ? x : 320 - x, my = y <= 100 ? y : 200 - y;
            // On row 0 only mx / 7 is left, so seven neighbours share a register (x = 0..6 give 0,
            // x = 7..13 give 1); further down the % 5 term breaks such runs up.
            s[y * screen_width + x] = static_cast<uint8_t>((mx / 7 + my * 3 + (mx * my) % 5) % 256);
        }
    return s;
}

// Three six-bit values for each of the 256 registers. 37 is odd, so any 64 bytes in a row take all
// values 0..63; register 0 becomes 11, 48, 21.
std::vector<uint8_t> test_registers()
{
    std::vector<uint8_t> r(768);
    for (int i = 0; i < 768; ++i)
        r[i] = static_cast<uint8_t>((i * 37 + 11) % 64);
    return r;
}

struct Decoded {
    int row = 0, col = 0, w = 0, h = 0;
    std::vector<int> reg;                    // per pixel, -1 = never set
    std::vector<std::vector<int>> rgb{256};  // per register, percent
};

// Reads decimal digits from s[i] on and leaves i at the first byte that is no digit, so callers
// step over the separator themselves. Without a digit it returns 0 and i stays.
int number(const std::string& s, size_t& i)
{
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
        v = v * 10 + (s[i++] - '0');
    return v;
}

// Paints the frame's sixel data into d.reg by register number, not by color, so pixels and palette
// can be checked apart. A later register overwrites an earlier one at the same pixel.
Decoded decode_sixel(const std::string& frame)
{
    Decoded d;
    // The search starts behind the eight bytes of the synchronized-update mark, which itself
    // begins with ESC [ and would otherwise be taken for the cursor move.
    size_t i = frame.find("\x1b[", frame.find("\x1b[?2026h") + 8);
    EXPECT_NE(i, std::string::npos);
    i += 2;
    d.row = number(frame, i) - 1;
    ++i;
    d.col = number(frame, i) - 1;
    // The q ends the sixel introducer; the raster attributes behind it give a 1:1 pixel shape,
    // then width and height.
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
            // With a semicolon the register is being defined, 2 meaning RGB in percent; without
            // one it is only selected. Either way it is the current one from here on.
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
        // A repeat count stands before the byte it repeats, so c is replaced by that byte and
        // falls through to the cases below.
        if (c == '!') {
            count = number(frame, i);
            c = frame[i++];
        }
        // Back to the left edge of the same band, so that another register can add its pixels
        // there; '-' moves six rows down instead.
        if (c == '$') {
            x = 0;
        } else if (c == '-') {
            x = 0;
            band += 6;
        } else {
            // A data byte less '?' is six bits, the lowest being the top row: 'A' is 2, which sets
            // only row band + 1.
            EXPECT_TRUE(c >= '?' && c <= '~') << "byte " << int(c);
            for (int n = 0; n < count; ++n, ++x)
                for (int k = 0; k < 6; ++k)
                    if ((c - '?') >> k & 1) {
                        EXPECT_LT(x, d.w);
                        EXPECT_LT(band + k, d.h);
                        // EXPECT lets the test run on after a failure, so the write needs its own
                        // bounds check.
                        if (x < d.w && band + k < d.h)
                            d.reg[static_cast<size_t>(band + k) * d.w + x] = current;
                    }
        }
    }
    EXPECT_EQ(frame.substr(i), "\x1b\\\x1b[?2026l");
    return d;
}

// Adding 127, half of 255, rounds to the nearest percent: an eight-bit 255 gives 100, 128 gives
// 50.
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
        // The pixels are encoded without the registers; the colors join them only in sixel_frame.
        encode_sixel_pixels(layout, screen.data(), image);
        std::string frame;
        sixel_frame(layout, image, registers.data(), frame);
        Decoded d = decode_sixel(frame);
        // Both sizes must hold before the loops below use them to index the layout's source maps.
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
        // A register the frame never defines has an empty entry and is passed over.
        for (int reg = 0; reg < 256; ++reg) {
            if (d.rgb[reg].empty())
                continue;
            EXPECT_EQ(d.rgb[reg],
                      (std::vector<int>{int(percent(registers[3 * reg])), int(percent(registers[3 * reg + 1])),
                                        int(percent(registers[3 * reg + 2]))}));
        }
    }
}

// ---- kitty ------------------------------------------------------------------

std::string unbase64(const std::string& text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t v = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        size_t d = digits.find(c);
        EXPECT_NE(d, std::string::npos);
        v = v << 6 | static_cast<uint32_t>(d);
        bits += 6;
        // Six bits come in per digit and eight go out when there are enough: "TW" is 19 and 22,
        // twelve bits, giving 77 ('M') with four left over. Older bits in v are cut off by the
        // mask.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(v >> bits & 0xff);
        }
    }
    return out;
}

// The PNG a kitty frame carries, its controls checked on the way.
std::string kitty_png(const std::string& frame, const PixelLayout& layout)
{
    // The layout counts cells from 0, the terminal's cursor move from 1.
    std::string move =
        "\x1b[?2026h\x1b[" + std::to_string(layout.kitty_row + 1) + ";" + std::to_string(layout.kitty_col + 1) + "H";
    EXPECT_EQ(frame.substr(0, move.size()), move);
    std::string controls = "a=T,f=100,t=d,i=1,p=1,C=1,c=" + std::to_string(layout.cell_cols) +
                           ",r=" + std::to_string(layout.cell_rows) + ",";
    std::string data;
    size_t at = move.size();
    bool more = true;
    while (more) {
        EXPECT_EQ(frame.substr(at, 3), "\x1b_G");
        at += 3;
        // Only the first chunk carries the full controls; no data collected yet marks it.
        if (data.empty()) {
            EXPECT_EQ(frame.substr(at, controls.size()), controls);
            at += controls.size();
        }
        // Every chunk quiet, so that the terminal answers nothing.
        more = frame.substr(at, 8) == "q=2,m=1;";
        EXPECT_TRUE(more || frame.substr(at, 8) == "q=2,m=0;");
        at += 8;
        size_t end = frame.find("\x1b\\", at);
        EXPECT_LE(end - at, 4096u);
        if (more) {
            // Base64 goes in groups of four digits, so a chunk that others follow must not split
            // one.
            EXPECT_EQ((end - at) % 4, 0u);
        }
        data += frame.substr(at, end - at);
        at = end + 2;
    }
    EXPECT_EQ(frame.substr(at), "\x1b[?2026l");
    return unbase64(data);
}

// The pixels are compressed once, before the loop; both turns build their frame from the same
// image with different registers, so the second fails if colors of the first were kept in it.
TEST(KittyEncoding, OneCompressionShowsEveryPalette)
{
    std::vector<uint8_t> screen = test_screen(), registers = test_registers();
    PixelLayout layout = plan_pixel_layout(120, 46, 8, 16, 0, 0);
    KittyImage image;
    encode_kitty_pixels(screen.data(), image);
    for (int turn = 0; turn < 2; ++turn) {
        std::string frame;
        kitty_frame(layout, image, registers.data(), frame);
        std::string file = kitty_png(frame, layout);
        png_image png = {};
        png.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&png, file.data(), file.size())) << png.message;
        // The format is set between the two read calls: PNG_IMAGE_SIZE and the final read both
        // depend on it.
        png.format = PNG_FORMAT_RGB;
        ASSERT_EQ(png.width, 320u);
        ASSERT_EQ(png.height, 200u);
        std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
        ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) << png.message;
        for (int i = 0; i < screen_bytes; ++i)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(rgb[3 * i + k], color_6to8(registers[3 * screen[i] + k])) << "pixel " << i;
        // Stays within six bits: 11 becomes 52.
        for (uint8_t& r : registers)
            r = static_cast<uint8_t>(63 - r);  // the next frame's colors
    }
}

// ---- layout -------------------------------------------------------------------

TEST(PixelLayout, LargestCentredQuarterRectangleOnACell)
{
    struct Case {
        int cols, rows, cell_w, cell_h, max_w, max_h;
    };
    const Case cases[] = {
        {80, 24, 6, 13, 0, 0},  // shorter than wide: height bound, last row kept free
        {100, 40, 6, 13, 0, 0},
        {40, 60, 9, 20, 0, 0},          // tall: width bound
        {200, 60, 10, 20, 1000, 1000},  // capped at the terminal's largest image
        {250, 80, 7, 15, 480, 312},
        {3, 3, 1, 1, 0, 0},                // too small for a picture
        {65535, 65535, 1024, 1024, 0, 0},  // a huge claim: at most 4096 x 3072
        {80, 24, 100000, 20, 0, 0},        // a cell past belief: no picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        PixelLayout l = plan_pixel_layout(c.cols, c.rows, c.cell_w, c.cell_h, c.max_w, c.max_h);
        int64_t area_w = int64_t(c.cols) * c.cell_w, area_h = int64_t(c.rows - 1) * c.cell_h;
        // Takes in the two cases without a picture: three columns of one pixel, and the cell
        // 100000 wide. A cell of exactly 1024 still gets one.
        if (area_w < 8 || c.cell_w > 1024) {
            EXPECT_EQ(l.width, 0);
            continue;
        }
        // A maximum of 0 means no cap. For 250 x 80 cells of 7 x 15 the area is 1750 x 1185, the
        // room 480 x 312, so the height binds.
        int room_w = int(std::min<int64_t>({area_w, c.max_w ? c.max_w : area_w, 4096}));
        int room_h = int(std::min<int64_t>({area_h, c.max_h ? c.max_h : area_h, 3072}));
        // 4:3 up to rounding to whole pixels, as 4 * height equals 3 * width when exact.
        EXPECT_LE(std::abs(4 * l.height - 3 * l.width), 3);
        EXPECT_TRUE(l.width == room_w || l.height == room_h);
        EXPECT_LE(l.width, room_w);
        EXPECT_LE(l.height, room_h);
        // On a cell, inside the grid less its last row, centred to a cell.
        EXPECT_LE(l.col * c.cell_w + l.width, area_w);
        EXPECT_LE(l.row * c.cell_h + l.height, area_h);
        // The left margin less the right one: at most a cell apart, so the centre is off by at
        // most half a cell.
        EXPECT_LE(std::abs(2 * int64_t(l.col) * c.cell_w + l.width - area_w), c.cell_w);
        EXPECT_LE(std::abs(2 * int64_t(l.row) * c.cell_h + l.height - area_h), c.cell_h);
        // Kitty's cells: the same rectangle to half a cell, inside.
        EXPECT_LE(std::abs(l.cell_cols * c.cell_w - l.width), c.cell_w / 2);
        EXPECT_LE(std::abs(l.cell_rows * c.cell_h - l.height), c.cell_h / 2);
        EXPECT_LE(l.kitty_col + l.cell_cols, c.cols);
        EXPECT_LE(l.kitty_row + l.cell_rows, c.rows - 1);
        ASSERT_EQ(l.source_x.size(), size_t(l.width));
        ASSERT_EQ(l.source_y.size(), size_t(l.height));
    }
}

}  // namespace
