/*
 * Fills the screen by splitting its upper left quarter again and again, each new pixel mirrored
 * into the other three. The screen itself holds the state: a zero byte means not yet set, so it
 * must be clear beforehand, and pixels once set are kept. A waiting key stops the work and leaves
 * the rest unset.
 */
#include "picture/plasma.h"

#include "common/random.h"
#include "common/screen_buffer.h"
#include "common/settings.h"
#include "machine/services.h"

// A corner value, 1..255, from one draw (0..32767).
static int16_t corner_value()
{
    int32_t d = draw_random();
    return static_cast<int16_t>(static_cast<int32_t>(255) * d / 32768 + 1);
}

void generate_picture()
{
    int16_t c1 = corner_value();
    int16_t c2 = corner_value();
    plot_mirrored(2, 2, c1);
    plot_mirrored(160, 2, c2);
    plot_mirrored(160, 100, c1);
    plot_mirrored(2, 100, c2);
    subdivide(2, 2, 160, 100);
}

void plot_mirrored(int16_t x, int16_t y, int16_t value)
{
    // Never zero, or the pixel would count as unset and be computed again.
    if (value <= 1)
        value = 1;
    if (value >= 255)
        value = 255;
    uint8_t byte = static_cast<uint8_t>(value);
    int16_t mx = static_cast<int16_t>(320 - x);
    int16_t my = static_cast<int16_t>(200 - y);
    screen_write(screen_offset(x, y), byte);
    screen_write(screen_offset(mx, y), byte);
    screen_write(screen_offset(x, my), byte);
    screen_write(screen_offset(mx, my), byte);
}

int16_t read_pixel(int16_t x, int16_t y)
{
    // Bytes above 127 come back negative: 200 reads as -56, so its average with 100 is 22.
    return static_cast<int8_t>(screen_read(screen_offset(x, y)));
}

static int16_t distance(int16_t a, int16_t b)
{
    return static_cast<int16_t>(a > b ? a - b : b - a);
}

void set_edge_midpoint(int16_t xa, int16_t ya, int16_t xm, int16_t ym, int16_t xb, int16_t yb)
{
    if (read_pixel(xm, ym) != 0)
        return;

    int16_t a = read_pixel(xa, ya);
    int16_t b = read_pixel(xb, yb);
    int16_t avg = static_cast<int16_t>((a + b) / 2);  // truncates toward zero
    int16_t dist = static_cast<int16_t>(distance(xa, xb) + distance(ya, yb));
    int16_t r = static_cast<int16_t>(draw_random() % 50);
    // The random part only adds and shrinks with the edge: up to 154 across 158 pixels, nothing
    // across one.
    int16_t k = static_cast<int16_t>(dist * r);  // at most 158 * 49

    // avg + k * 0.02 truncated equals avg + k / 50 wherever the result
    // survives the clamps below, and needs no floating point.
    int16_t v = static_cast<int16_t>(avg + k / 50);
    if (v < color_base + 1)
        v = static_cast<int16_t>(color_base + 1);
    if (v >= 255)
        v = 255;
    plot_mirrored(xm, ym, v);
}

void subdivide(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
{
    // Asked on every call, so a key unwinds the whole recursion; it is not read here.
    if (key_waiting())
        return;
    // When just one side is below 2, its midpoint falls on a pixel already set and is left alone.
    if (x1 - x0 < 2 && y1 - y0 < 2)
        return;

    int16_t xm = static_cast<int16_t>((x0 + x1) / 2);
    int16_t ym = static_cast<int16_t>((y0 + y1) / 2);

    set_edge_midpoint(x0, y1, xm, y1, x1, y1);  // bottom
    set_edge_midpoint(x0, y0, x0, ym, x0, y1);  // left
    set_edge_midpoint(x0, y0, xm, y0, x1, y0);  // top
    set_edge_midpoint(x1, y0, x1, ym, x1, y1);  // right

    if (read_pixel(xm, ym) == 0) {
        int16_t sum =
            static_cast<int16_t>(read_pixel(x0, y0) + read_pixel(x1, y0) + read_pixel(x1, y1) + read_pixel(x0, y1));
        // The center gets no random part; a negative mean is stored as 1.
        plot_mirrored(xm, ym, static_cast<int16_t>(sum / 4));
    }

    subdivide(x0, y0, xm, ym);
    subdivide(xm, y0, x1, ym);
    subdivide(xm, ym, x1, y1);
    subdivide(x0, ym, xm, y1);
}
