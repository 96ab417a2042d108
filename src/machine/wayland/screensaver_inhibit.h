// screensaver_inhibit.h - the screen kept awake through the session bus,
// for a compositor that offers no idle inhibitor of its own.
//
// The desktop's screensaver service (org.freedesktop.ScreenSaver, as the
// freedesktop idle inhibition names it) is asked to hold off while the
// animation shows, and let go after; it also lets go when the program
// ends, as the bus tells it. libdbus is loaded only when asked for,
// where the session has a bus at all: DBUS_SESSION_BUS_ADDRESS, or the
// user's bus socket in XDG_RUNTIME_DIR; no bus is ever started for it.
#ifndef HUEWAVE_MACHINE_WAYLAND_SCREENSAVER_INHIBIT_H
#define HUEWAVE_MACHINE_WAYLAND_SCREENSAVER_INHIBIT_H

// True where the service took the request.
bool inhibit_screensaver(const char* application, const char* reason);
void release_screensaver();

#endif
