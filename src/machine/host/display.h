// display.h - a host display: the video, console and timer services of one
// machine (the desktop window, the terminal), chosen once at start-up.
//
// services.h is implemented for hosts by posix_entry.cpp, which forwards
// each call to the chosen Display. The screen's bytes are host_screen(); the
// file and clock services are the host system's (machine/posix/).
#ifndef HUEWAVE_MACHINE_HOST_DISPLAY_H
#define HUEWAVE_MACHINE_HOST_DISPLAY_H

#include <cstdint>

struct Display {
    const char* name;
    // Can this display be had here and now? Prepares it without showing
    // anything yet; false leaves nothing behind and sets *missing to what
    // is missing, in a few words ("standard input is not a terminal").
    bool (*probe)(const char** missing);
    void (*set_graphics_mode)();
    void (*set_text_mode)();
    void (*load_color_registers)(const uint8_t* rgb);
    bool (*key_waiting)();
    uint8_t (*read_key)();
    void (*delay_ms)(uint16_t ms);
    // Puts the user's display back however the run ended; safe to call twice.
    void (*restore)();
};

// Why a Wayland compositor that was reached cannot hold a window (it offers
// no xdg-shell windows, or never answers), as the Wayland window's probe
// found; nullptr while none was found wanting. The SDL window then leaves
// Wayland alone and is X's or none: SDL's own Wayland would crash on the
// first (its decorations take xdg-shell for granted) and wait for ever on
// the second.
inline const char* wayland_unusable;

#endif
