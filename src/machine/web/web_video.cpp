// web_video.cpp - mode 13h on a canvas, and the delay.
//
// The page plays the VGA's part. A register load waits for the next tick
// of a steady 70 Hz clock and takes effect there; the page draws the
// latest frame at the display's next refresh. A display slower than 70 Hz
// skips frames, a faster one repeats them: the colours cycle at the VGA's
// pace whatever the display's rate.
#include <emscripten/emscripten.h>

#include "common/screen_buffer.h"
#include "common/settings.h"
#include "machine/host/display_math.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "machine/web/web_page.h"

namespace {

uint32_t colors[256];          // the registers as canvas pixels (RGBA in memory order)
uint32_t frame[screen_bytes];  // what the canvas is given at a refresh

void set_colors(const uint8_t* rgb)
{
    for (unsigned i = 0; i < 256; ++i, rgb += 3)
        colors[i] =
            0xff000000u | uint32_t{color_6to8(rgb[2])} << 16 | uint32_t{color_6to8(rgb[1])} << 8 | color_6to8(rgb[0]);
}

}  // namespace

// The screen through the registers, for the page to draw.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* web_frame()
{
    const uint8_t* screen = host_screen();
    for (unsigned i = 0; i < screen_bytes; ++i)
        frame[i] = colors[screen[i]];
    return frame;
}

// A visitor whose system asks for reduced motion says yes to -9's
// flicker before the screen changes.
void set_graphics_mode()
{
    if (random_range == 1)
        page_ask_before_flicker();
    clear_host_screen();
    for (uint32_t& c : colors)  // black until the first load
        c = 0xff000000u;
    page_show_canvas();
}

void set_text_mode()
{
    page_hide_canvas();
}

void load_color_registers(const uint8_t* rgb)
{
    page_wait_tick();
    set_colors(rgb);
}

void delay_ms(uint16_t ms)
{
    if (ms > 0)
        page_sleep(ms);
}

// Where the canvas goes on a page of w by h CSS pixels: 4:3, centred.
extern "C" EMSCRIPTEN_KEEPALIVE const FitRect* web_fit(int w, int h)
{
    static FitRect fit;
    fit = fit_rect(w, h);
    return &fit;
}
