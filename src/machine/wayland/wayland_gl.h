// wayland_gl.h - the surface drawn by a graphics card (EGL, OpenGL ES 2).
//
// A 4K frame from the processor is 33 MB a refresh for the compositor to
// copy; a card takes the 320x200 screen as a small texture and scales it,
// nearest neighbour, into the surface at its exact size, black around it.
// Worth it only on a real card: Mesa's software rasterisers (llvmpipe and
// the like, where no card exists) scale slower than the processor's own
// writes, and even starting them costs a tenth of a second.
//
// HUEWAVE_WAYLAND_GL=1 takes this path whatever renders (a rasteriser
// included: how it is tested without a card); =0 never takes it. Otherwise
// it is tried only where the system has a render node (/dev/dri/renderD*),
// so a system without a card never starts EGL.
#ifndef HUEWAVE_MACHINE_WAYLAND_WAYLAND_GL_H
#define HUEWAVE_MACHINE_WAYLAND_WAYLAND_GL_H

#include <cstdint>

#include "machine/host/display_math.h"
#include "machine/host/host_pixels.h"

struct wl_display;
struct wl_surface;

enum class GlChoice { never, if_card, always };

// From HUEWAVE_WAYLAND_GL's value (null when unset) and whether the system
// has a render node.
GlChoice gl_choice(const char* setting, bool render_node);
bool system_has_render_node();

// Starts the card's drawing on surface at width x height pixels; false
// (and nothing left behind) where it cannot be had, or where it is a
// software rasteriser and choice is not always.
bool open_gl(wl_display* display, wl_surface* surface, int32_t width, int32_t height, GlChoice choice);
// A new size of the surface's buffer.
void resize_gl(int32_t width, int32_t height);
// Draws screen in colors at picture, black around it, and commits the
// surface (with whatever surface state was set before).
void draw_gl(const uint8_t* screen, const RegisterColors colors, const FitRect& picture);
// Ends the card's drawing; connection_alive false where the compositor is
// gone (nothing is said to it).
void close_gl(bool connection_alive);

#endif
