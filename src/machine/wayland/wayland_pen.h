// wayland_pen.h - a pen on a Wayland seat (a tablet's or a touch screen's):
// its tap on the picture ends the run as a key does.
//
// Pens come through their own protocol (tablet-unstable-v2), not as a
// pointer: a touch-screen laptop's pen would otherwise have no way out.
#ifndef HUEWAVE_MACHINE_WAYLAND_WAYLAND_PEN_H
#define HUEWAVE_MACHINE_WAYLAND_WAYLAND_PEN_H

#include <cstdint>

struct wl_seat;
struct zwp_tablet_manager_v2;

// Watches seat's pens from now on; a tap queues end_key, and no cursor is
// shown for a pen over the picture.
void watch_pens(zwp_tablet_manager_v2* manager, wl_seat* seat, uint8_t end_key);
// Lets go of every pen and seat watched (before the connection ends).
void forget_pens();

#endif
