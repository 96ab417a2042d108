// The picture as half-block cells: where it goes on a terminal, and what
// the encoded frame shows when a terminal reads it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "machine/host/display_math.h"
#include "machine/terminal/term_render.h"

// Test names say which colours a frame is drawn in, in which cells.
struct Drawing {
    TermColors colors;
    bool whole_cells;
};

void PrintTo(const Drawing& d, std::ostream* os)
{
    static const char* names[] = {"truecolor", "cube256", "ansi16", "ansi8", "mono"};
    *os << names[static_cast<int>(d.colors)] << (d.whole_cells ? "_whole_cells" : "_half_blocks");
}

namespace {

// ---- a small terminal that reads the frame back -----------------------------

struct Cell {
    uint32_t top = 0xffffffff, bottom = 0xffffffff;
    int writes = 0;
};

// Understands what a frame may hold: cursor moves, color codes (24-bit,
// 256, ANSI), the synchronized-update marks, spaces and three block
// glyphs, or the shades of a colorless terminal (a cell's color is then
// its character); and the screen's blanking, a clear in the background
// color.
struct TestTerminal {
    int cols, rows;
    std::vector<Cell> cells;
    int color_codes = 0;
    TestTerminal(int c, int r) : cols(c), rows(r), cells(static_cast<size_t>(c * r)) {}

    Cell& at(int col, int row) { return cells[static_cast<size_t>(row * cols + col)]; }

    static std::vector<int> numbers(const std::string& params)
    {
        std::vector<int> v(1, 0);
        for (char c : params) {
            if (c == ';')
                v.push_back(0);
            else
                v.back() = v.back() * 10 + (c - '0');
        }
        return v;
    }

    // One color code from p[i] on; which of fg and bg it sets.
    static uint32_t color(const std::vector<int>& p, size_t& i, bool& background)
    {
        int code = p.at(i);
        background = code == 48 || (code >= 40 && code <= 47) || (code >= 100 && code <= 107);
        if (code != 38 && code != 48) {
            bool bright = code >= 90;
            EXPECT_TRUE((code >= 30 && code <= 47) || (code >= 90 && code <= 107)) << code;
            ++i;
            return static_cast<uint32_t>((bright ? 8 : 0) + code % 10);
        }
        if (p.at(i + 1) == 2) {
            uint32_t rgb = static_cast<uint32_t>(p.at(i + 2) << 16 | p.at(i + 3) << 8 | p.at(i + 4));
            i += 5;
            return rgb;
        }
        EXPECT_EQ(p.at(i + 1), 5);
        uint32_t index = static_cast<uint32_t>(p.at(i + 2));
        i += 3;
        return index;
    }

    void read(const std::string& frame)
    {
        int row = 0, col = 0;
        uint32_t fg = 0xffffffff, bg = 0xffffffff;
        for (size_t i = 0; i < frame.size();) {
            if (frame[i] == '\x1b') {
                ASSERT_EQ(frame.at(i + 1), '[');
                size_t end = frame.find_first_of("HmhlJ", i + 2);
                ASSERT_NE(end, std::string::npos);
                std::string params = frame.substr(i + 2, end - i - 2);
                if (frame[end] == 'H') {
                    std::vector<int> p = numbers(params);
                    row = p.at(0) - 1;
                    col = p.at(1) - 1;
                } else if (frame[end] == 'm') {
                    ++color_codes;
                    std::vector<int> p = numbers(params);
                    if (params.empty())
                        fg = bg = ' ';  // the colorless terminal's blank
                    for (size_t k = 0; k < p.size() && !params.empty();) {
                        bool background;
                        uint32_t c = color(p, k, background);
                        (background ? bg : fg) = c;
                    }
                } else if (frame[end] == 'J') {
                    EXPECT_EQ(params, "2");
                    for (Cell& cell : cells)
                        cell.top = cell.bottom = bg;
                } else {
                    EXPECT_EQ(params, "?2026");
                }
                i = end + 1;
                continue;
            }
            uint32_t top, bottom;
            size_t length = 3;
            if (frame[i] == ' ') {
                top = bottom = bg == 0xffffffff ? ' ' : bg;  // no color set: a colorless blank
                length = 1;
            } else if (frame.compare(i, 3, "\xe2\x96\x80") == 0) {
                top = fg, bottom = bg;
            } else if (frame.compare(i, 3, "\xe2\x96\x84") == 0) {
                top = bg, bottom = fg;
            } else if (frame.compare(i, 3, "\xe2\x96\x88") == 0) {
                top = bottom = fg;
            } else if (std::strchr(".:-=+*#%@", frame[i])) {
                top = bottom = static_cast<uint8_t>(frame[i]);
                length = 1;
            } else {
                FAIL() << "unexpected byte " << int(frame[i]) << " at " << i;
            }
            ASSERT_TRUE(row >= 0 && row < rows && col >= 0 && col < cols) << row << "," << col;
            Cell& cell = at(col++, row);
            cell.top = top;
            cell.bottom = bottom;
            ++cell.writes;
            i += length;
        }
    }

    // The color of one half-row of the grid (two per cell row).
    uint32_t half(int col, int half_row)
    {
        return half_row % 2 ? at(col, half_row / 2).bottom : at(col, half_row / 2).top;
    }
};

std::string encode(const TermLayout& layout, const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& registers,
                   TermColors colors)
{
    std::string out(frame_capacity(layout), '\0');
    out.resize(encode_frame(layout, pixels.data(), registers.data(), colors, out.data()));
    return out;
}

uint32_t rgb_of(const std::vector<uint8_t>& registers, int index)
{
    return static_cast<uint32_t>(color_6to8(registers[3 * index]) << 16 | color_6to8(registers[3 * index + 1]) << 8 |
                                 color_6to8(registers[3 * index + 2]));
}

uint32_t shown(const std::vector<uint8_t>& registers, int index, TermColors colors)
{
    uint32_t rgb = rgb_of(registers, index);
    uint8_t r = static_cast<uint8_t>(rgb >> 16), g = static_cast<uint8_t>(rgb >> 8), b = static_cast<uint8_t>(rgb);
    switch (colors) {
    case TermColors::truecolor: return rgb;
    case TermColors::cube256: return nearest_xterm_color(r, g, b);
    case TermColors::ansi16: return nearest_ansi_color(r, g, b, 16);
    case TermColors::ansi8: return nearest_ansi_color(r, g, b, 8);
    default: return static_cast<uint8_t>(shade_of(r, g, b));
    }
}

// Registers with every value a byte can hold, so six-bit masking shows.
std::vector<uint8_t> scrambled_registers()
{
    std::vector<uint8_t> r(768);
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = static_cast<uint8_t>(i * 37 + 11);
    return r;
}

std::vector<uint8_t> pattern_screen()
{
    std::vector<uint8_t> s(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            s[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(x * 7 + y * 13);
    return s;
}

// ---- where the picture goes -------------------------------------------------

struct LayoutCase {
    int cols, rows;
    FitRect picture;  // columns x half-rows
};

const LayoutCase layout_cases[] = {
    {80, 25, {7, 0, 66, 50}},  // the classic text screen: height-bound
    {160, 50, {13, 0, 133, 100}},
    {200, 40, {47, 0, 106, 80}},      // wide: bars left and right
    {100, 40, {0, 2, 100, 75}},       // tall: bars above and below, odd offset
    {400, 300, {67, 200, 266, 200}},  // more cells than pixels: a pixel a half cell
    {330, 90, {45, 0, 240, 180}},
    {65535, 65535, {32634, 65435, 266, 200}},  // as large as a terminal can claim
    {2, 1, {0, 0, 2, 1}},                      // tiny
};

TEST(TermLayout, LargestCentredFourByThreeInHalfCells)
{
    for (const LayoutCase& c : layout_cases) {
        TermLayout layout = plan_layout(c.cols, c.rows);
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        EXPECT_EQ(layout.picture.x, c.picture.x);
        EXPECT_EQ(layout.picture.y, c.picture.y);
        EXPECT_EQ(layout.picture.w, c.picture.w);
        EXPECT_EQ(layout.picture.h, c.picture.h);
    }
}

// Every sample is within a pixel of where the cell's centre falls on the
// screen: nearest neighbour, with nothing lost or shifted at the edges.
TEST(TermLayout, SamplesTheNearestPixel)
{
    for (const LayoutCase& c : layout_cases) {
        TermLayout layout = plan_layout(c.cols, c.rows);
        SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
        auto check = [](const std::vector<int16_t>& source, int cells, int size) {
            ASSERT_EQ(source.size(), static_cast<size_t>(cells));
            for (int i = 0; i < cells; ++i) {
                double centre = (i + 0.5) * size / cells;
                EXPECT_GE(source[i], 0);
                EXPECT_LT(source[i], size);
                EXPECT_LE(std::abs(source[i] + 0.5 - centre), 1.0) << "cell " << i;
            }
        };
        check(layout.source_x, layout.picture.w, 320);
        check(layout.source_y, layout.picture.h, 200);
    }
}

// Where the terminal says how large its cells are, the picture shows 4:3
// on the screen (within 2 %), however far its cells are from 1:2; not
// told, the cells are taken as 1:2.
TEST(TermLayout, FourByThreeOnTheTerminalsCells)
{
    const struct {
        const char* terminal;
        int cols, rows, cell_w, cell_h;
    } cases[] = {
        {"xterm", 80, 24, 6, 13},       {"urxvt", 80, 24, 7, 17},  {"VTE", 80, 24, 9, 21},
        {"kitty", 80, 24, 9, 20},       {"foot", 120, 40, 10, 22}, {"wide cells", 80, 24, 10, 12},
        {"tall window", 60, 60, 8, 16}, {"large", 300, 90, 7, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        TermLayout layout = plan_layout(c.cols, c.rows, false, c.cell_w, c.cell_h);
        double shown = layout.picture.w * c.cell_w / (layout.picture.h * c.cell_h / 2.0);
        EXPECT_NEAR(shown, 4.0 / 3.0, 0.02 * 4.0 / 3.0);
        EXPECT_LE(layout.picture.x + layout.picture.w, c.cols);
        EXPECT_LE(layout.picture.y + layout.picture.h, 2 * c.rows);
        EXPECT_TRUE(layout.picture.w == c.cols || layout.picture.h == 2 * c.rows || layout.picture.w == 320 ||
                    layout.picture.h == 200)
            << "not the largest";
    }
    for (auto [w, h] : {std::pair{0, 0}, std::pair{6, 0}, std::pair{5000, 10000}}) {
        TermLayout told = plan_layout(80, 24, false, w, h), plain = plan_layout(80, 24);
        EXPECT_EQ(told.picture.w, plain.picture.w);
        EXPECT_EQ(told.picture.h, plain.picture.h);
    }
}

TEST(TermLayout, NoRoomNoPicture)
{
    EXPECT_EQ(plan_layout(1, 1).picture.h, 0);  // one cell: 4:3 leaves no height
    EXPECT_EQ(plan_layout(0, 0).picture.w, 0);
    EXPECT_EQ(frame_capacity(plan_layout(0, 0)), frame_capacity(TermLayout{}));
}

// However large the terminal says it is, a frame needs no more room than
// the largest picture's.
TEST(TermLayout, RoomForAFrameIsBoundedByThePicture)
{
    size_t largest = frame_capacity(plan_layout(400, 101));  // 266 x 200 at an odd offset: 101 rows
    EXPECT_LT(largest, size_t{2} << 20);
    for (auto [cols, rows] : {std::pair{65535, 65535}, std::pair{65535, 3}, std::pair{3, 65535}})
        EXPECT_LE(frame_capacity(plan_layout(cols, rows)), largest) << cols << "x" << rows;
}

// ---- what the frame shows -----------------------------------------------------

class EncodeFrame : public testing::TestWithParam<Drawing> {};

// Read back after the blanking, every cell the picture touches is written
// once and no other, the picture's cells show the nearest screen pixels in
// their registers' colors (a whole cell its upper half's), and the bars
// around it are black.
TEST_P(EncodeFrame, ShowsTheScreenInItsColors)
{
    TermColors colors = GetParam().colors;
    bool whole = GetParam().whole_cells;
    const std::vector<uint8_t> screen = pattern_screen(), registers = scrambled_registers();
    for (auto [cols, rows] :
         {std::pair{12, 5}, std::pair{20, 10}, std::pair{37, 6}, std::pair{9, 8}, std::pair{340, 120}}) {
        SCOPED_TRACE(testing::Message() << cols << "x" << rows);
        TermLayout layout = plan_layout(cols, rows, whole);
        TestTerminal term(cols, rows);
        term.read(blank_screen(colors));
        term.read(encode(layout, screen, registers, colors));
        const FitRect& pic = layout.picture;
        if (whole) {
            ASSERT_TRUE(pic.y % 2 == 0 && pic.h % 2 == 0);
        }
        std::vector<uint8_t> zeros(768, 0);
        uint32_t black = colors == TermColors::mono ? ' ' : shown(zeros, 0, colors);
        for (int hr = 0; hr < 2 * rows; ++hr)
            for (int col = 0; col < cols; ++col) {
                bool inside = col >= pic.x && col < pic.x + pic.w && hr >= pic.y && hr < pic.y + pic.h;
                uint32_t expected = black;
                if (inside) {
                    int x = layout.source_x[col - pic.x];
                    int y = layout.source_y[whole ? (hr - pic.y) / 2 : hr - pic.y];
                    expected = shown(registers, screen[static_cast<size_t>(y * 320 + x)], colors);
                }
                ASSERT_EQ(term.half(col, hr), expected) << "column " << col << ", half-row " << hr;
            }
        for (int row = 0; row < rows; ++row)
            for (int col = 0; col < cols; ++col) {
                bool touched = col >= pic.x && col < pic.x + pic.w && 2 * row + 1 >= pic.y && 2 * row < pic.y + pic.h;
                ASSERT_EQ(term.at(col, row).writes, touched ? 1 : 0) << "column " << col << ", row " << row;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Colors, EncodeFrame,
                         testing::Values(Drawing{TermColors::truecolor, false}, Drawing{TermColors::cube256, false},
                                         Drawing{TermColors::ansi16, false}, Drawing{TermColors::ansi8, false},
                                         Drawing{TermColors::truecolor, true}, Drawing{TermColors::cube256, true},
                                         Drawing{TermColors::mono, true}));

// A color is sent only when it changes: a black frame needs one code, and
// the picture's cells cost codes only where the colors change.
TEST(EncodeFrameCodes, RepeatedColorsAreNotSentAgain)
{
    TermLayout layout = plan_layout(160, 50);
    std::vector<uint8_t> screen(64000, 7), registers(768, 0);
    TestTerminal black(160, 50);
    black.read(encode(layout, screen, registers, TermColors::truecolor));
    EXPECT_EQ(black.color_codes, 1);

    // Horizontal bands two pixel rows high: each cell row of the picture is
    // one color; a change costs at most one code per row and band.
    for (int i = 0; i < 64000; ++i)
        screen[static_cast<size_t>(i)] = static_cast<uint8_t>(1 + (i / 320) % 2);
    registers[3] = 63;  // register 1 red
    registers[7] = 63;  // register 2 green
    TestTerminal bands(160, 50);
    std::string frame = encode(layout, screen, registers, TermColors::truecolor);
    bands.read(frame);
    EXPECT_LE(bands.color_codes, 3 * 50);
    EXPECT_LT(frame.size(), size_t{160 * 50 * 4});
}

// Cells of two colours whose pair the terminal already holds, in either
// order (an upper or a lower half block), need no code: at a pixel a half
// cell, rows of registers 1 and 2 make every cell such a pair.
TEST(EncodeFrameCodes, ATwoColourCellTheTerminalHoldsCostsNoCode)
{
    struct Case {
        const char* name;
        uint8_t (*pixel)(int x, int y);
    } cases[] = {
        {"rows", [](int, int y) { return static_cast<uint8_t>(1 + y % 2); }},
        {"checks", [](int x, int y) { return static_cast<uint8_t>(1 + (x + y) % 2); }},
    };
    TermLayout layout = plan_layout(400, 300);
    ASSERT_EQ(layout.picture.h, 200);
    std::vector<uint8_t> registers(768, 0);
    registers[3] = 63;  // register 1 red
    registers[7] = 63;  // register 2 green
    for (const Case& c : cases) {
        std::vector<uint8_t> screen(64000);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                screen[static_cast<size_t>(y * 320 + x)] = c.pixel(x, y);
        TestTerminal term(400, 300);
        term.read(encode(layout, screen, registers, TermColors::truecolor));
        EXPECT_EQ(term.color_codes, 1) << c.name;
        EXPECT_NE(term.half(layout.picture.x, layout.picture.y), term.half(layout.picture.x, layout.picture.y + 1))
            << c.name;
    }
}

// The picture is mirrored about column 160 and row 100 inside a border of
// 0 (columns 0, 1, 319, rows 0, 1, 199); so is what the terminal shows of
// it, at any size.
TEST(EncodeFrameCodes, AMirroredPictureShowsMirrored)
{
    std::vector<uint8_t> screen(64000, 0);
    for (int y = 2; y < 199; ++y)
        for (int x = 2; x < 319; ++x) {
            int mx = x < 160 ? x : 320 - x, my = y < 100 ? y : 200 - y;
            screen[static_cast<size_t>(y * 320 + x)] = static_cast<uint8_t>(1 + (mx * 3 + my * 5) % 250);
        }
    const std::vector<uint8_t> registers = scrambled_registers();
    for (auto [cols, rows, whole] : {std::tuple{100, 40, false}, std::tuple{80, 25, false}, std::tuple{37, 11, false},
                                     std::tuple{400, 150, false}, std::tuple{80, 25, true}, std::tuple{37, 11, true}}) {
        SCOPED_TRACE(testing::Message() << cols << "x" << rows << (whole ? " whole cells" : ""));
        TermLayout layout = plan_layout(cols, rows, whole);
        TestTerminal term(cols, rows);
        term.read(encode(layout, screen, registers, TermColors::truecolor));
        const FitRect& p = layout.picture;
        for (int i = 0; i < p.h; ++i)
            for (int j = 0; j < p.w; ++j) {
                uint32_t here = term.half(p.x + j, p.y + i);
                ASSERT_EQ(here, term.half(p.x + p.w - 1 - j, p.y + i)) << j << "," << i;
                ASSERT_EQ(here, term.half(p.x + j, p.y + p.h - 1 - i)) << j << "," << i;
            }
    }
}

// ---- the 256-color fallback ---------------------------------------------------

// Of xterm's 256, the 6x6x6 cube (16..231) and the gray ramp (232..255):
// index -> (r, g, b).
std::vector<std::array<int, 3>> xterm_colors()
{
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    std::vector<std::array<int, 3>> colors(256);
    for (int i = 0; i < 216; ++i)
        colors[static_cast<size_t>(16 + i)] = {level[i / 36], level[i / 6 % 6], level[i % 6]};
    for (int i = 0; i < 24; ++i)
        colors[static_cast<size_t>(232 + i)] = {8 + 10 * i, 8 + 10 * i, 8 + 10 * i};
    return colors;
}

// Every gray (where the ramp's rounding tells) and the register colors
// across the cube each go to a color at the least distance, ties either way.
TEST(NearestXtermColor, IsANearestOfTheCubeAndGrayRamp)
{
    const auto colors = xterm_colors();
    auto distance = [](const std::array<int, 3>& c, int r, int g, int b) {
        return (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
    };
    auto nearest = [&](int r, int g, int b) -> testing::AssertionResult {
        int least = 1 << 30;
        for (size_t i = 16; i < 256; ++i)
            least = std::min(least, distance(colors[i], r, g, b));
        uint8_t chosen = nearest_xterm_color(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
        if (chosen >= 16 && distance(colors[chosen], r, g, b) == least)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << r << "," << g << "," << b << " -> " << int(chosen);
    };
    for (int v = 0; v < 256; ++v)
        ASSERT_TRUE(nearest(v, v, v));
    for (int r = 0; r < 64; r += 3)
        for (int g = 0; g < 64; g += 3)
            for (int b = 0; b < 64; b += 3)
                ASSERT_TRUE(nearest(color_6to8(static_cast<uint8_t>(r)), color_6to8(static_cast<uint8_t>(g)),
                                    color_6to8(static_cast<uint8_t>(b))));
}

TEST(NearestXtermColor, CubeOrGrayRamp)
{
    struct Case {
        uint8_t r, g, b, index;
    } cases[] = {
        {0, 0, 0, 16},      {255, 255, 255, 231}, {255, 0, 0, 196},  {0, 255, 0, 46},      {0, 0, 255, 21},
        {95, 135, 175, 67}, {128, 128, 128, 244}, {10, 10, 10, 232}, {238, 238, 238, 255}, {100, 20, 20, 52},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nearest_xterm_color(c.r, c.g, c.b), c.index) << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

TEST(NearestAnsiColor, EightOrSixteenAndShades)
{
    struct Case {
        uint8_t r, g, b, of8, of16;
        char shade;
    } cases[] = {
        {0, 0, 0, 0, 0, ' '},       {255, 255, 255, 7, 15, '@'}, {255, 0, 0, 1, 9, ':'},      {200, 10, 10, 1, 1, '.'},
        {140, 140, 140, 7, 8, '+'}, {0, 0, 255, 4, 4, ' '},      {100, 100, 255, 4, 12, '='}, {20, 200, 190, 6, 6, '*'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b));
        EXPECT_EQ(nearest_ansi_color(c.r, c.g, c.b, 8), c.of8);
        EXPECT_EQ(nearest_ansi_color(c.r, c.g, c.b, 16), c.of16);
        EXPECT_EQ(shade_of(c.r, c.g, c.b), c.shade);
    }
}

}  // namespace
