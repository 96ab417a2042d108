// saver_services.cpp - the video, console and timer services of
// huewave-saver, on the host's 70 Hz pacing, over the window it was given.
//
// The keyboard is XScreenSaver's: no key ever reaches the run. A key is
// "waiting" only once a break is pending (XScreenSaver's SIGTERM, or the
// window's end, or a key in a window of the saver's own, which raise the
// same), so the run ends down its ordinary path, the picture file whole if
// one is kept, the instant one comes.
#include "machine/host/host_pixels.h"
#include "machine/host/host_screen.h"
#include "machine/host/refresh_pacing.h"
#include "machine/services.h"
#include "machine/xscreensaver/saver_window.h"

namespace {

RegisterColors colors;  // the registers as last loaded

void show()
{
    show_in_window(host_screen(), colors);
}

RefreshPacing pacing = {pump_window_events, wait_for_window_events, show, false, {0, 0}, 0};

}  // namespace

void set_graphics_mode()
{
    clear_host_screen();
    for (uint32_t& c : colors)
        c = 0;
    start_showing(pacing);
}

void set_text_mode()
{
    stop_showing(pacing);
    close_saver_window();
}

void load_color_registers(const uint8_t* rgb)
{
    registers_to_colors(rgb, colors);
    show_at_next_refresh(pacing);
}

bool key_waiting()
{
    return paced_key_waiting(pacing);
}

uint8_t read_key()
{
    return paced_read_key(pacing);
}

void delay_ms(uint16_t ms)
{
    paced_delay_ms(pacing, ms);
}
