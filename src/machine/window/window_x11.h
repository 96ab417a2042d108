// window_x11.h - the little the window asks of Xlib itself, under SDL.
//
// Xlib's own answer to a lost connection (the X server gone, xkill) is to
// print and exit from inside whatever call found it; to a failed request
// (the window destroyed by another client) it is to print and exit too.
// Here both are heard instead: a lost connection calls on_lost, which is
// to jump back out of the call (should it return, Xlib exits); a failed
// request is noted, silently.
#ifndef HUEWAVE_MACHINE_WINDOW_WINDOW_X11_H
#define HUEWAVE_MACHINE_WINDOW_WINDOW_X11_H

#ifdef HUEWAVE_WINDOW_X11
// Once SDL has connected to an X server.
void watch_x_connection(void (*on_lost)());
// True once after a request failed.
bool take_x_request_failure();
#else
inline void watch_x_connection(void (*)()) {}
inline bool take_x_request_failure() { return false; }
#endif

#endif
