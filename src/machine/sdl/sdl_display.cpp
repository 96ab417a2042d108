// sdl_display.cpp - the desktop window: mode 13h on SDL2.
//
// The window plays the VGA's part. Graphics mode is a borderless window
// over the whole desktop, the cursor hidden; the 320x200 screen is shown
// at 4:3, as a CRT showed it (pixels 1.2 times taller than wide), scaled
// with nearest neighbour and letterboxed in black. It keeps the VGA's 70 Hz
// refresh as every self-refreshing display does (refresh_pacing.h): SDL
// gives the pacing its events, its sleep and its show.
//
// A desktop that goes away (the X server ended, xkill, the window destroyed
// by another client) ends the run as a break does, in silence.
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SDL.h"

#include "common/screen_buffer.h"
#include "machine/host/display.h"
#include "machine/host/display_answer.h"
#include "machine/host/host_break.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_pixels.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/host/refresh_pacing.h"
#include "machine/sdl/sdl_keys.h"
#include "machine/sdl/sdl_present.h"
#include "machine/sdl/sdl_wayland.h"
#include "machine/sdl/sdl_x11.h"
#include "machine/sdl/x_server_answer.h"

namespace {

// How long a wait sleeps before it looks at the window's events again:
// often enough for a key to stop the generator at once, seldom enough to
// cost nothing. (SDL's own wait for events counts whole milliseconds and
// wakes late often enough to miss a refresh.)
const int64_t event_poll_ns = 4 * ns_per_ms;
// A press that closes the window or asks the program to quit.
const uint8_t quit_key = 27;  // Esc

SDL_Window* window;
RegisterColors colors;

// The text of a press that already yielded its code is not typed twice.
bool press_taken;
// The window's contents were lost (uncovered, resized) since the events
// were last looked at: one whole show however many events said so.
bool contents_lost;

bool on_wayland()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "wayland") == 0;
}

void fail(const char* what)
{
    // A compositor that went while the window was made is a lost desktop.
    if (on_wayland() && compositor_gone())
        std::exit(0);
    std::fprintf(stderr, "huewave: %s: %s\n", what, SDL_GetError());
    std::exit(1);
}

// ---- showing the screen --------------------------------------------------

void show_screen()
{
    present_screen(host_screen(), colors, false);
}

// The window's contents are gone (uncovered, resized): bars and all again.
void show_whole_screen()
{
    present_screen(host_screen(), colors, true);
}

// ---- events --------------------------------------------------------------

void take_key_press(const SDL_KeyboardEvent& key)
{
    PcCode code = pc_code_for_sdl_key(key.keysym.sym, key.keysym.mod);
    queue_pc_code(code);
    press_taken = code != pc_nothing;
}

void take_text(const char* text)
{
    if (press_taken)
        return;
    while (*text) {
        uint32_t code_point;
        text = next_code_point(text, &code_point);
        queue_pc_code(pc_code_for_char(code_point));
    }
}

void handle_event(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN: take_key_press(event.key); break;
    case SDL_TEXTINPUT: take_text(event.text.text); break;
    case SDL_QUIT: queue_key(quit_key); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_FINGERDOWN:
        // A click, a tap or a pen ends the run as a key does: the cursor
        // is hidden, and a tablet has no keyboard to end it with.
        if (is_pointer_press(event))
            queue_key(quit_key);
        break;
    case SDL_WINDOWEVENT:
        // Uncovered or resized: the window's contents are gone.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            contents_lost = true;
        break;
    default: break;
    }
}

void handle_events()
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handle_event(event);
    if (contents_lost && window)
        show_whole_screen();
    contents_lost = false;
    if (take_x_request_failure())
        queue_key(quit_key);  // the window is no more: as if closed
}

void sleep_a_little(int64_t deadline)
{
    int64_t now = now_ns();
    sleep_until_ns(deadline - now > event_poll_ns ? now + event_poll_ns : deadline);
}

RefreshPacing pacing = {handle_events, sleep_a_little, show_screen, false, {}, 0};

// ---- a desktop that goes away ---------------------------------------------
//
// Every service runs under a jump point. When the connection is lost, Xlib
// calls lose_desktop from inside whatever call found it, which jumps back
// out; the window is then forgotten without another word to the server
// (tearing it down over the dead connection would wait for ever), keys
// read as the break key, and the program saves its picture and returns as
// it would after a break.

std::jmp_buf lost_jump;
bool in_service;
bool desktop_lost;

void lose_desktop()
{
    desktop_lost = true;
    if (in_service)
        std::longjmp(lost_jump, 1);
}

template <typename Service>
void guarded(Service service)
{
    if (desktop_lost)
        return;
    in_service = true;
    if (setjmp(lost_jump) == 0)
        service();
    in_service = false;
}

// ---- the display's services ---------------------------------------------

bool open_video()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (SDL_GetNumVideoDisplays() < 1 || !driver || std::strcmp(driver, "dummy") == 0 ||
        std::strcmp(driver, "offscreen") == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        return false;
    }
    return true;
}

bool probe(const char** missing)
{
    const char* x_display = std::getenv("DISPLAY");
    // A compositor found wanting is not SDL's to try either.
    const char* wayland_display = wayland_unusable ? nullptr : std::getenv("WAYLAND_DISPLAY");
    const char* driver_asked = std::getenv("SDL_VIDEODRIVER");
    static char why[120];
    if (driver_asked)
        std::snprintf(why, sizeof why, "no desktop with SDL_VIDEODRIVER=%.40s", driver_asked);
    else if (x_display || wayland_display)
        std::snprintf(why, sizeof why, "the desktop at %s=%.40s could not be opened",
                      x_display ? "DISPLAY" : "WAYLAND_DISPLAY", x_display ? x_display : wayland_display);
    else if (wayland_unusable)
        std::snprintf(why, sizeof why, "%s", wayland_unusable);
    else
        std::snprintf(why, sizeof why, "no desktop (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    *missing = why;
    if (!x_display && !wayland_display && !driver_asked)
        return false;
    // An X server that never answers would hold the libraries' start (and
    // a break with it) for ever: it is asked first. A break while it is
    // asked gives the window up, and the run ends on the display left.
    bool x_silent = false;
    if (x_display && (!driver_asked || std::strstr(driver_asked, "x11"))) {
        switch (x_server_answer(x_display, display_answer_bound_ns)) {
        case XServerAnswer::broken_off: return false;
        case XServerAnswer::silent:
            std::snprintf(why, sizeof why, "the desktop at DISPLAY=%.40s does not answer", x_display);
            if (!wayland_display || driver_asked)
                return false;
            x_silent = true;
            break;
        case XServerAnswer::answered:
        case XServerAnswer::not_reached: break;
        }
    }
    // The program turns SIGINT and SIGTERM into a key itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A desktop only: without one, the terminal is the better display. An
    // SDL_VIDEODRIVER in the environment still chooses. Where Wayland is
    // announced the window is its own client, X11 (Xwayland, as often as
    // not) only where Wayland cannot be opened: an X window on a Wayland
    // desktop is scaled by the compositor, blurred at fractional scales.
    // Wayland is tried only where it is announced: its library complains
    // on standard error where it cannot find its runtime directory.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER,
                            x_silent          ? "wayland"
                            : wayland_display ? "wayland,x11"
                                              : "x11",
                            SDL_HINT_DEFAULT);
    // A write to a server that has gone raises SIGPIPE, whose default would
    // end the program before Xlib reports the loss: ignored, the write
    // fails and the loss is handled as any other.
    std::signal(SIGPIPE, SIG_IGN);
    // From the first request on: the server may go while SDL connects.
    if (x_display && !x_silent)
        watch_x_connection(lose_desktop);
    bool opened = false;
    if (wayland_display)
        start_guarding_video_start();
    guarded([&opened] { opened = open_video(); });
    if (wayland_display)
        stop_guarding_video_start();
    if (!opened)
        return false;
    // Ctrl-Z in the terminal it was started from would freeze a window that
    // covers the whole desktop, with nothing on screen to bring it back.
    std::signal(SIGTSTP, SIG_IGN);
    // The window's own pixels are the X server's shared memory; left to
    // itself SDL would take a detour through OpenGL, which on a server
    // without a GPU costs milliseconds of CPU per frame.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    // The animation stays on its screen while the user works on another.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    return true;
}

void close_window()
{
    stop_showing(pacing);
    close_present();
    if (window)
        SDL_DestroyWindow(window);
    window = nullptr;
}

void set_graphics_mode()
{
    close_window();
    clear_host_screen();
    // Made as large as the desktop too: with no window manager to make it
    // full-screen, it still covers the screen.
    SDL_Rect desktop = {0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &desktop);
    const uint32_t flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE;
    const bool wayland = on_wayland();
    if (wayland)
        start_watching_compositor();
    window = SDL_CreateWindow("huewave", desktop.x, desktop.y, desktop.w, desktop.h, flags | present_window_flags());
    if (!window)  // no OpenGL to be had: the processor will draw
        window = SDL_CreateWindow("huewave", desktop.x, desktop.y, desktop.w, desktop.h, flags);
    if (!window)
        fail("cannot open a window");
    if (!open_present(window))
        fail("cannot draw in the window");
    if (wayland)
        stop_watching_compositor();
    SDL_ShowCursor(SDL_DISABLE);
    SDL_StartTextInput();
    std::memset(colors, 0, sizeof colors);  // the mode set leaves the registers black

    start_showing(pacing);
}

void set_text_mode()
{
    close_window();
    handle_events();  // lets the desktop hear of it now
}

void load_color_registers(const uint8_t* rgb)
{
    registers_to_colors(rgb, colors);
    show_at_next_refresh(pacing);
}

void restore()
{
    close_window();
    SDL_Quit();
}

void guarded_set_graphics_mode()
{
    guarded(set_graphics_mode);
}
void guarded_set_text_mode()
{
    guarded(set_text_mode);
}
void guarded_load_color_registers(const uint8_t* rgb)
{
    guarded([rgb] { load_color_registers(rgb); });
}
void guarded_delay_ms(uint16_t ms)
{
    guarded([ms] { paced_delay_ms(pacing, ms); });
}
void guarded_restore()
{
    guarded(restore);
}

bool guarded_key_waiting()
{
    bool waiting = false;
    guarded([&waiting] { waiting = paced_key_waiting(pacing); });
    return waiting || desktop_lost;
}

uint8_t guarded_read_key()
{
    uint8_t key = 0;
    bool taken = false;
    guarded([&key, &taken] {
        key = paced_read_key(pacing);
        taken = true;
    });
    if (taken)
        return key;
    return key_queued() ? take_key() : break_key;  // the keys before the loss, then a break
}

}  // namespace

extern const Display sdl_display = {
    "window",
    probe,
    guarded_set_graphics_mode,
    guarded_set_text_mode,
    guarded_load_color_registers,
    guarded_key_waiting,
    guarded_read_key,
    guarded_delay_ms,
    guarded_restore,
};
