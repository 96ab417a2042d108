// display_choice.cpp - which display a host build uses, chosen once at start-up:
// the window when a desktop can be had, else the terminal when standard
// output is one, else a one-line error. Started as huewave-term, always
// the terminal. A command line of --help or --version alone is answered
// before any of that, and is all the program does.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/display_choice/menu_start.h"
#include "machine/host/display.h"
#include "machine/host/host_break.h"
#include "machine/host/usage.h"
#include "machine/platform.h"
#include "machine/services.h"

// The displays a host build has; each is its own machine folder.
extern const Display sdl_display;       // machine/sdl/
extern const Display terminal_display;  // machine/terminal/

static const Display* display;

static void restore_at_exit()
{
    if (display)
        display->restore();
}

static const char* base_name(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static bool terminal_only(const char* argv0)
{
    return std::strcmp(base_name(argv0), "huewave-term") == 0;
}

// Why no display could be had, for the one line that says so.
static char refusal[200];

static const Display* choose(const char* argv0)
{
    const char* no_terminal = nullptr;
    if (terminal_only(argv0)) {
        if (terminal_display.probe(&no_terminal))
            return &terminal_display;
        std::snprintf(refusal, sizeof refusal, "%s", no_terminal);
        return nullptr;
    }
    const char* no_desktop = nullptr;
    if (sdl_display.probe(&no_desktop))
        return &sdl_display;
    if (terminal_display.probe(&no_terminal))
        return &terminal_display;
    std::snprintf(refusal, sizeof refusal, "%s, and %s", no_desktop, no_terminal);
    return nullptr;
}

// Writes the answer to a command line that asks only for one.
static PlatformStart answer(const char* name, const char* text, const char* more)
{
    std::fputs(text, stdout);
    if (more)
        std::fputs(more, stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", base_name(name));
        return PlatformStart::failed;
    }
    return PlatformStart::done;
}

PlatformStart start_platform(int& argc, char**& argv)
{
    const char* name = argc > 0 ? argv[0] : "huewave";
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0)
        return terminal_only(name) ? answer(name, term_usage_text, nullptr)
                                   : answer(name, usage_text, usage_terminal_text);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return answer(name, version_text, nullptr);

    install_break_handlers();  // a signal while the display starts is a break too
    display = choose(name);
    if (!display) {
        std::fprintf(stderr, "%s: no display: %s\n", base_name(name), refusal);
        return PlatformStart::failed;
    }
    std::atexit(restore_at_exit);
    argv = menu_command_line(argc, argv);  // with a display: a run will show the picture
    return PlatformStart::run;
}

void finish_platform()
{
    display->restore();
}

void set_graphics_mode()
{
    display->set_graphics_mode();
}
void set_text_mode()
{
    display->set_text_mode();
}
void load_color_registers(const uint8_t* rgb)
{
    display->load_color_registers(rgb);
}
bool key_waiting()
{
    return display->key_waiting();
}
uint8_t read_key()
{
    return display->read_key();
}
void delay_ms(uint16_t ms)
{
    display->delay_ms(ms);
}
