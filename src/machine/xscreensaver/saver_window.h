// saver_window.h - the X window a saver draws in, which another client
// owns (XScreenSaver's, its settings dialog's preview, or the root).
//
// The picture goes into it at 4:3 with black bars, scaled by the processor
// (host_pixels.h), through shared memory where the X server offers it, and
// is laid out anew whenever the window changes size. In a window of
// another client's the saver never asks for keys or the pointer:
// XScreenSaver owns them. When the window is destroyed (or can no longer be
// drawn in) the run is ended as SIGTERM ends it, and so do a key and the
// window manager's close in a window of its own; when the connection to the
// X server is lost the process ends at once, leaving no file half-made.
#ifndef HUEWAVE_MACHINE_XSCREENSAVER_SAVER_WINDOW_H
#define HUEWAVE_MACHINE_XSCREENSAVER_SAVER_WINDOW_H

#include <cstdint>

#include "machine/host/host_pixels.h"
#include "machine/xscreensaver/saver_args.h"

// Connects to the X server of DISPLAY and takes the window (where.source
// is not unreadable), or opens one of its own; false, with *why set to a
// few words, when there is none to draw in.
bool open_saver_window(const SaverWindow& where, const char** why);
// Puts the screen (320x200 indices) in the window in colors (0x00RRGGBB),
// the bars too where the window was resized or uncovered since.
void show_in_window(const uint8_t* screen, const RegisterColors colors);
// Takes what the X server has sent (size changes, exposures, the window's
// end); never waits.
void pump_window_events();
// Sleeps until the steady clock reaches deadline, or the X server sends
// something, or a signal comes.
void wait_for_window_events(int64_t deadline);
// Lets the window and the connection go; the window keeps what it shows.
void close_saver_window();

#endif
