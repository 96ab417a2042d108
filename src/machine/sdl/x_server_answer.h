// x_server_answer.h - whether the X server at a display name answers at
// all, found out within a bound and given up at a break.
//
// Xlib waits for ever on a server that takes the connection and never
// says a word (a hung server, a tunnel whose far end is gone), and so may
// whatever else the window's libraries start first (libdbus launching a
// session bus onto the display). A break is a key nobody would read then,
// and Ctrl-C would not end the program. So the window asks first, on a
// connection of its own: it sends the protocol's opening and waits for the
// first byte of whatever answer comes (success, refusal, a demand for
// authentication: all are answers), and hands the display to SDL only then.
//
// Display names read: [host]:number[.screen], unix:number, and with a
// protocol (unix/, tcp/, inet/, inet6/). A local display is tried on the
// abstract socket and then the file in /tmp/.X11-unix, a host by TCP on
// port 6000 + number. Anything else is not_reached: the library's own
// attempt then says what it makes of it.
#ifndef HUEWAVE_MACHINE_SDL_X_SERVER_ANSWER_H
#define HUEWAVE_MACHINE_SDL_X_SERVER_ANSWER_H

#include <cstdint>

enum class XServerAnswer {
    answered,     // the server spoke: the library may have it
    silent,       // connected, or connecting, but no answer within the bound
    broken_off,   // a break (machine/host/host_break.h) came while waiting
    not_reached,  // no connection to be had, or a name not read here
};

// Connects to display and waits, at most within_ns, for its first byte;
// the connection is closed again whatever the outcome.
XServerAnswer x_server_answer(const char* display, int64_t within_ns);

#endif
