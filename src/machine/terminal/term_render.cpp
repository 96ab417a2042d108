#include "machine/terminal/term_render.h"

#include <cstdlib>
#include <cstring>

#include "common/screen_buffer.h"

namespace {

// ---- colors -----------------------------------------------------------------

// A register's color as the terminal is told it: the parameter text after
// "38;" or "48;", and a key that is equal exactly when the text is.
struct CellColor {
    uint32_t key;
    unsigned length;
    char text[16];
};

char* put_text(char* o, const char* text)
{
    size_t n = std::strlen(text);
    std::memcpy(o, text, n);
    return o + n;
}

CellColor cell_color(uint8_t r6, uint8_t g6, uint8_t b6, TermColors colors)
{
    uint8_t r = color_6to8(r6), g = color_6to8(g6), b = color_6to8(b6);
    CellColor c;
    char* o = c.text;
    if (colors == TermColors::truecolor) {
        c.key = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
        o = put_text(o, "2;");
        o = put_decimal(o, r);
        *o++ = ';';
        o = put_decimal(o, g);
        *o++ = ';';
        o = put_decimal(o, b);
    } else {
        uint8_t index = nearest_xterm_color(r, g, b);
        c.key = index;
        o = put_text(o, "5;");
        o = put_decimal(o, index);
    }
    c.length = static_cast<unsigned>(o - c.text);
    return c;
}

int squared_distance(int r1, int g1, int b1, int r2, int g2, int b2)
{
    return (r1 - r2) * (r1 - r2) + (g1 - g2) * (g1 - g2) + (b1 - b2) * (b1 - b2);
}

// ---- cells ------------------------------------------------------------------

const uint32_t no_color = 0xffffffffu;
const char upper_half[] = "\xe2\x96\x80";  // U+2580
const char lower_half[] = "\xe2\x96\x84";  // U+2584
const char full_block[] = "\xe2\x96\x88";  // U+2588

// The colors the terminal holds now, so that unchanged ones are not sent.
struct Pen {
    uint32_t fg = no_color, bg = no_color;
};

char* put_color(char* o, const char* lead, const CellColor& c)
{
    o = put_text(o, lead);
    std::memcpy(o, c.text, c.length);
    return o + c.length;
}

char* set_fg(char* o, Pen& pen, const CellColor& c)
{
    pen.fg = c.key;
    o = put_color(o, "\x1b[38;", c);
    *o++ = 'm';
    return o;
}

char* set_bg(char* o, Pen& pen, const CellColor& c)
{
    pen.bg = c.key;
    o = put_color(o, "\x1b[48;", c);
    *o++ = 'm';
    return o;
}

char* set_both(char* o, Pen& pen, const CellColor& fg, const CellColor& bg)
{
    pen.fg = fg.key;
    pen.bg = bg.key;
    o = put_color(o, "\x1b[38;", fg);
    o = put_color(o, ";48;", bg);
    *o++ = 'm';
    return o;
}

char* put_glyph(char* o, const char* glyph)
{
    std::memcpy(o, glyph, 3);
    return o + 3;
}

// One cell showing top over bottom. A cell of one color is a space (or a
// full block in the foreground); two colors may also be drawn as a lower
// half block with the roles swapped: whichever needs fewer codes.
char* put_cell(char* o, Pen& pen, const CellColor& top, const CellColor& bottom)
{
    if (top.key == bottom.key) {
        if (pen.bg == top.key) {
            *o++ = ' ';
            return o;
        }
        if (pen.fg == top.key)
            return put_glyph(o, full_block);
        o = set_bg(o, pen, top);
        *o++ = ' ';
        return o;
    }
    if (pen.fg == top.key && pen.bg == bottom.key)
        return put_glyph(o, upper_half);
    if (pen.fg == bottom.key && pen.bg == top.key)
        return put_glyph(o, lower_half);
    if (pen.bg == bottom.key)
        return put_glyph(set_fg(o, pen, top), upper_half);
    if (pen.bg == top.key)
        return put_glyph(set_fg(o, pen, bottom), lower_half);
    if (pen.fg == top.key)
        return put_glyph(set_bg(o, pen, bottom), upper_half);
    if (pen.fg == bottom.key)
        return put_glyph(set_bg(o, pen, top), lower_half);
    return put_glyph(set_both(o, pen, top, bottom), upper_half);
}

char* move_to(char* o, int row, int col)
{
    o = put_text(o, "\x1b[");
    o = put_decimal(o, static_cast<unsigned>(row + 1));
    *o++ = ';';
    o = put_decimal(o, static_cast<unsigned>(col + 1));
    *o++ = 'H';
    return o;
}

// The screen row a half-row of the terminal shows, or -1 outside the picture.
int source_row(const TermLayout& layout, int half_row)
{
    int i = half_row - layout.picture.y;
    return i >= 0 && i < layout.picture.h ? layout.source_y[i] : -1;
}

// Begin and end of a synchronized update: terminals that know it show the
// frame at once; the others ignore it.
const char begin_update[] = "\x1b[?2026h";

const size_t longest_cell = 5 + 13 + 4 + 13 + 1 + 3;  // both colors and a glyph
const size_t longest_move = 2 + 10 + 1 + 10 + 1;

int first_row(const TermLayout& layout)
{
    return layout.picture.y / 2;
}
int rows_touched(const TermLayout& layout)
{
    return layout.picture.h > 0 ? (layout.picture.y + layout.picture.h - 1) / 2 - first_row(layout) + 1 : 0;
}

}  // namespace

char* put_decimal(char* o, unsigned v)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *o++ = digits[--n];
    return o;
}

// Nearest neighbour from n cells onto size pixels. The picture is mirrored
// about column 160 and row 100 (x and 320 - x hold the same value), half a
// pixel off the screen's middle; so the samples are taken half a pixel
// further on (rounded, not truncated) and the far half mirrors the near
// half the same way: the symmetry survives the scaling, and every sample
// stays within a pixel of its cell's centre. 320 - 0 falls on the border,
// as 0 does.
std::vector<int16_t> mirrored_samples(int n, int size)
{
    std::vector<int16_t> source(static_cast<size_t>(n));
    int near_half = (n + 1) / 2;
    for (int i = 0; i < near_half; ++i)
        source[i] = static_cast<int16_t>(((2 * i + 1) * size + n) / (2 * n));
    for (int i = near_half; i < n; ++i) {
        int mirrored = size - source[n - 1 - i];
        source[i] = static_cast<int16_t>(mirrored < size ? mirrored : size - 1);
    }
    return source;
}

const char end_update[] = "\x1b[?2026l";

TermLayout plan_layout(int cols, int rows)
{
    TermLayout layout;
    if (cols <= 0 || rows <= 0)
        return layout;
    layout.cols = cols;
    layout.rows = rows;
    int area_w = cols, area_h = 2 * rows;
    FitRect fit =
        fit_rect(area_w < screen_width ? area_w : screen_width, area_h < screen_height ? area_h : screen_height);
    layout.picture = {(area_w - fit.w) / 2, (area_h - fit.h) / 2, fit.w, fit.h};
    layout.source_x = mirrored_samples(layout.picture.w, screen_width);
    layout.source_y = mirrored_samples(layout.picture.h, screen_height);
    return layout;
}

size_t frame_capacity(const TermLayout& layout)
{
    size_t rows = static_cast<size_t>(rows_touched(layout));
    return rows * static_cast<size_t>(layout.picture.w) * longest_cell + rows * longest_move + sizeof begin_update +
           sizeof end_update;
}

const char* blank_screen(TermColors colors)
{
    return colors == TermColors::truecolor ? "\x1b[48;2;0;0;0m\x1b[2J" : "\x1b[48;5;16m\x1b[2J";
}

size_t encode_frame(const TermLayout& layout, const uint8_t* pixels, const uint8_t* registers, TermColors colors,
                    char* out)
{
    CellColor palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = cell_color(registers[3 * i], registers[3 * i + 1], registers[3 * i + 2], colors);
    const CellColor black = cell_color(0, 0, 0, colors);

    const FitRect& pic = layout.picture;
    char* o = put_text(out, begin_update);
    Pen pen;
    for (int row = first_row(layout), end = row + rows_touched(layout); row < end; ++row) {
        o = move_to(o, row, pic.x);
        int top_y = source_row(layout, 2 * row), bottom_y = source_row(layout, 2 * row + 1);
        const uint8_t* top = top_y >= 0 ? pixels + top_y * screen_width : nullptr;
        const uint8_t* bottom = bottom_y >= 0 ? pixels + bottom_y * screen_width : nullptr;
        for (int i = 0; i < pic.w; ++i) {
            int x = layout.source_x[i];
            o = put_cell(o, pen, top ? palette[top[x]] : black, bottom ? palette[bottom[x]] : black);
        }
    }
    o = put_text(o, end_update);
    return static_cast<size_t>(o - out);
}

uint8_t nearest_xterm_color(uint8_t r, uint8_t g, uint8_t b)
{
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    auto nearest_level = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(v - level[i]) < std::abs(v - level[best]))
                best = i;
        return best;
    };
    int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
    int cube_distance = squared_distance(r, g, b, level[ri], level[gi], level[bi]);

    int average = (r + g + b) / 3;
    int gray = average <= 8 ? 0 : average >= 238 ? 23 : (average - 8 + 5) / 10;
    int gray_value = 8 + 10 * gray;
    int gray_distance = squared_distance(r, g, b, gray_value, gray_value, gray_value);

    if (gray_distance < cube_distance)
        return static_cast<uint8_t>(232 + gray);
    return static_cast<uint8_t>(16 + 36 * ri + 6 * gi + bi);
}
