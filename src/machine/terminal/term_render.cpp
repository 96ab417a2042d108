#include "machine/terminal/term_render.h"

#include <cstdlib>
#include <cstring>

#include "common/screen_buffer.h"

namespace {

// ---- colors -----------------------------------------------------------------

// A register's color as the terminal is told it: the parameters that set
// it as foreground and as background, and a key that is equal exactly
// when the color shown is. Colorless, the key is the shade's character.
struct CellColor {
    uint32_t key;
    unsigned fg_length, bg_length;
    char fg[17], bg[17];
};

char* put_text(char* o, const char* text)
{
    size_t n = std::strlen(text);
    std::memcpy(o, text, n);
    return o + n;
}

// "38;2;" + r;g;b, or "38;5;" + index: lead is "38" or "48".
unsigned extended_color(char* o, const char* lead, bool rgb, uint8_t r, uint8_t g, uint8_t b, uint8_t index)
{
    char* start = o;
    o = put_text(o, lead);
    if (rgb) {
        o = put_text(o, ";2;");
        o = put_decimal(o, r);
        *o++ = ';';
        o = put_decimal(o, g);
        *o++ = ';';
        o = put_decimal(o, b);
    } else {
        o = put_text(o, ";5;");
        o = put_decimal(o, index);
    }
    return static_cast<unsigned>(o - start);
}

// 30..37 and 90..97 for the foreground, 40..47 and 100..107 behind.
unsigned ansi_color(char* o, bool background, uint8_t index)
{
    unsigned code = (index < 8 ? 30u : 82u) + (background ? 10u : 0u) + index;
    return static_cast<unsigned>(put_decimal(o, code) - o);
}

CellColor cell_color(uint8_t r6, uint8_t g6, uint8_t b6, TermColors colors)
{
    uint8_t r = color_6to8(r6), g = color_6to8(g6), b = color_6to8(b6);
    CellColor c = {};
    switch (colors) {
    case TermColors::truecolor:
        c.key = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
        c.fg_length = extended_color(c.fg, "38", true, r, g, b, 0);
        c.bg_length = extended_color(c.bg, "48", true, r, g, b, 0);
        break;
    case TermColors::cube256:
        c.key = nearest_xterm_color(r, g, b);
        c.fg_length = extended_color(c.fg, "38", false, 0, 0, 0, static_cast<uint8_t>(c.key));
        c.bg_length = extended_color(c.bg, "48", false, 0, 0, 0, static_cast<uint8_t>(c.key));
        break;
    case TermColors::ansi16:
    case TermColors::ansi8:
        c.key = nearest_ansi_color(r, g, b, colors == TermColors::ansi16 ? 16 : 8);
        c.fg_length = ansi_color(c.fg, false, static_cast<uint8_t>(c.key));
        c.bg_length = ansi_color(c.bg, true, static_cast<uint8_t>(c.key));
        break;
    case TermColors::mono: c.key = static_cast<uint8_t>(shade_of(r, g, b)); break;
    }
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

char* set_fg(char* o, Pen& pen, const CellColor& c)
{
    pen.fg = c.key;
    o = put_text(o, "\x1b[");
    std::memcpy(o, c.fg, c.fg_length);
    o += c.fg_length;
    *o++ = 'm';
    return o;
}

char* set_bg(char* o, Pen& pen, const CellColor& c)
{
    pen.bg = c.key;
    o = put_text(o, "\x1b[");
    std::memcpy(o, c.bg, c.bg_length);
    o += c.bg_length;
    *o++ = 'm';
    return o;
}

char* set_both(char* o, Pen& pen, const CellColor& fg, const CellColor& bg)
{
    pen.fg = fg.key;
    pen.bg = bg.key;
    o = put_text(o, "\x1b[");
    std::memcpy(o, fg.fg, fg.fg_length);
    o += fg.fg_length;
    *o++ = ';';
    std::memcpy(o, bg.bg, bg.bg_length);
    o += bg.bg_length;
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

// One cell showing one color: a colored space, or the shade's character.
char* put_whole_cell(char* o, Pen& pen, const CellColor& c, TermColors colors)
{
    if (colors == TermColors::mono) {
        *o++ = static_cast<char>(c.key);
        return o;
    }
    if (pen.bg != c.key)
        o = set_bg(o, pen, c);
    *o++ = ' ';
    return o;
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

const size_t longest_cell = 2 + 16 + 1 + 16 + 1 + 3;  // both colors and a glyph
const size_t longest_move = 2 + 10 + 1 + 10 + 1;

int first_row(const TermLayout& layout)
{
    return layout.picture.y / 2;
}

// A cell row's screen rows: the upper and lower half's (-1 outside the
// picture), or the one row a whole cell shows.
void row_sources(const TermLayout& layout, int row, int& top_y, int& bottom_y)
{
    if (layout.whole_cells) {
        top_y = bottom_y = layout.source_y[static_cast<size_t>(row - first_row(layout))];
        return;
    }
    top_y = source_row(layout, 2 * row);
    bottom_y = source_row(layout, 2 * row + 1);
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

TermLayout plan_layout(int cols, int rows, bool whole_cells, int cell_w, int cell_h)
{
    // Beyond this a cell's claimed size is not believed: a typical 1:2 cell.
    const int largest_cell = 1024;
    if (cell_w <= 0 || cell_h <= 0 || cell_w > largest_cell || cell_h > largest_cell) {
        cell_w = 1;
        cell_h = 2;
    }
    TermLayout layout;
    if (cols <= 0 || rows <= 0)
        return layout;
    layout.cols = cols;
    layout.rows = rows;
    int area_w = cols, area_h = 2 * rows;
    // A column is cell_w wide and a half-row cell_h / 2 high: 4:3 is
    // 4 * cell_h / 2 columns to 3 * cell_w half-rows.
    FitRect fit = fit_rect(area_w < screen_width ? area_w : screen_width,
                           area_h < screen_height ? area_h : screen_height, 2 * cell_h, 3 * cell_w);
    layout.picture = {(area_w - fit.w) / 2, (area_h - fit.h) / 2, fit.w, fit.h};
    layout.source_x = mirrored_samples(layout.picture.w, screen_width);
    layout.whole_cells = whole_cells;
    if (whole_cells) {  // whole cell rows, as many as the half rows give
        int cells = layout.picture.h / 2;
        layout.picture.y = 2 * ((rows - cells) / 2);
        layout.picture.h = 2 * cells;
        layout.source_y = mirrored_samples(cells, screen_height);
    } else {
        layout.source_y = mirrored_samples(layout.picture.h, screen_height);
    }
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
    switch (colors) {
    case TermColors::truecolor: return "\x1b[48;2;0;0;0m\x1b[2J";
    case TermColors::cube256: return "\x1b[48;5;16m\x1b[2J";
    case TermColors::ansi16:
    case TermColors::ansi8: return "\x1b[40m\x1b[2J";
    default: return "\x1b[m\x1b[2J";
    }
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
        int top_y, bottom_y;
        row_sources(layout, row, top_y, bottom_y);
        const uint8_t* top = top_y >= 0 ? pixels + top_y * screen_width : nullptr;
        const uint8_t* bottom = bottom_y >= 0 ? pixels + bottom_y * screen_width : nullptr;
        for (int i = 0; i < pic.w; ++i) {
            int x = layout.source_x[i];
            if (layout.whole_cells)
                o = put_whole_cell(o, pen, palette[top[x]], colors);
            else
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

uint8_t nearest_ansi_color(uint8_t r, uint8_t g, uint8_t b, int count)
{
    static const uint8_t xterm[16][3] = {
        {0, 0, 0},     {205, 0, 0},     {0, 205, 0},     {205, 205, 0},   {0, 0, 238}, {205, 0, 205},
        {0, 205, 205}, {229, 229, 229}, {127, 127, 127}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
        {92, 92, 255}, {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
    };
    int best = 0, best_distance = 1 << 30;
    for (int i = 0; i < count && i < 16; ++i) {
        int d = squared_distance(r, g, b, xterm[i][0], xterm[i][1], xterm[i][2]);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return static_cast<uint8_t>(best);
}

char shade_of(uint8_t r, uint8_t g, uint8_t b)
{
    static const char shades[] = " .:-=+*#%@";
    int luma = (2126 * r + 7152 * g + 722 * b) / 10000;  // 0..255
    return shades[luma * 10 / 256];
}
