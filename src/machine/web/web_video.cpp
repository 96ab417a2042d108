// web_video.cpp - mode 13h on a canvas, its 70 Hz pace, and the delay.
//
// The page plays the VGA's part and keeps its 70 Hz refresh as every
// self-refreshing display does (refresh_pacing.h): a register load waits
// for the next refresh and is latched there; the page draws the latest
// latched frame at the display's next refresh. A display slower than 70 Hz
// skips frames, a faster one repeats them: the colours cycle at the VGA's
// pace whatever the display's rate. The page's waits return to the
// browser's event loop, where its keys arrive; while the page is hidden
// they keep time as web_clock.h says, and nothing is drawn.
#include <emscripten/emscripten.h>

#include "common/screen_buffer.h"
#include "common/settings.h"
#include "machine/host/display_math.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/services.h"
#include "machine/web/web_clock.h"
#include "machine/web/web_page.h"
#include "machine/web/web_video.h"

namespace {

uint32_t loaded[256];          // the registers as canvas pixels (RGBA in memory order)
uint32_t colors[256];          // those latched at the last refresh: what the canvas shows
uint32_t frame[screen_bytes];  // what the canvas is given at a refresh
bool picture_done;             // the first delay has come: the picture is whole

void load_colors(const uint8_t* rgb)
{
    for (unsigned i = 0; i < 256; ++i, rgb += 3)
        loaded[i] =
            0xff000000u | uint32_t{color_6to8(rgb[2])} << 16 | uint32_t{color_6to8(rgb[1])} << 8 | color_6to8(rgb[0]);
}

// Keys come in while the page waits, straight into the key queue.
void no_events() {}

void latch_frame()
{
    for (unsigned i = 0; i < 256; ++i)
        colors[i] = loaded[i];
    page_frame_ready();
}

}  // namespace

RefreshPacing web_pacing = {no_events, web_sleep_until, latch_frame, false, {}, 0};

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
    for (uint32_t& c : loaded)  // black until the first load
        c = 0xff000000u;
    page_show_canvas();
    picture_done = false;
    start_showing(web_pacing);
}

void set_text_mode()
{
    stop_showing(web_pacing);
    page_hide_canvas();
}

void load_color_registers(const uint8_t* rgb)
{
    load_colors(rgb);
    show_at_next_refresh(web_pacing);
}

// The first delay comes before the colours first move: the picture is
// painted or loaded, and may be held still there (unless a key already
// ends the run).
void delay_ms(uint16_t ms)
{
    if (!picture_done) {
        picture_done = true;
        if (!key_queued())
            page_hold_still();
    }
    paced_delay_ms(web_pacing, ms);
}

// Where the canvas goes on a page of w by h CSS pixels: 4:3, centred.
extern "C" EMSCRIPTEN_KEEPALIVE const FitRect* web_fit(int w, int h)
{
    static FitRect fit;
    fit = fit_rect(w, h);
    return &fit;
}
