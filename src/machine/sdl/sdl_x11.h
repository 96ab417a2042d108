// sdl_x11.h - the little the window asks of Xlib itself, under SDL.
//
// Xlib's own answer to a lost connection (the X server gone, xkill) is to
// print and exit from inside whatever call found it; to a failed request
// (the window destroyed by another client) it is to print and exit too.
// Here both are heard instead: a lost connection calls on_lost, which is
// to jump back out of the call (should it return, Xlib exits); a failed
// request is noted, silently.
//
// And whether the X server lends a graphics card to its clients at all:
// Mesa reaches one through DRI2 or DRI3, NVIDIA's driver through its own
// extension; a server with none of them (Xvfb, one over the network) can
// offer OpenGL only as a software rasteriser.
#ifndef HUEWAVE_MACHINE_SDL_SDL_X11_H
#define HUEWAVE_MACHINE_SDL_SDL_X11_H

#ifdef HUEWAVE_SDL_X11
// Once SDL has connected to an X server.
void watch_x_connection(void (*on_lost)());
// True once after a request failed.
bool take_x_request_failure();
// On a connection of its own, to the server SDL uses; true where it cannot
// be told.
bool x_server_lends_card();
#else
inline void watch_x_connection(void (*)()) {}
inline bool take_x_request_failure()
{
    return false;
}
inline bool x_server_lends_card()
{
    return true;
}
#endif

#endif
