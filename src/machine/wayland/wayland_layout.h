// wayland_layout.h - where the screen goes in a Wayland surface: the
// buffer's size in the output's own pixels, how the compositor is told to
// map it onto the surface, and the 4:3 picture inside it.
//
// A compositor sizes surfaces in logical units and maps each onto the
// output's pixels at the output's scale. Only a buffer of exactly the
// output's pixel size, mapped 1:1, keeps the picture's pixels square and
// sharp, so the buffer is sized in output pixels and the surface is told
// its logical size apart (a viewport's destination) wherever it can be:
//
//   - a preferred fractional scale (wp_fractional_scale_v1): the buffer is
//     the logical size at that scale, rounded, at every scale;
//   - else, full screen on a known output: the output's own mode (turned
//     as the output is), which the compositor maps 1:1 wherever the
//     logical size is a whole one;
//   - else the logical size at the output's whole scale (wl_output.scale),
//     told as the buffer's scale.
//
// Pure arithmetic: the display calls it again on every configure, output
// change and new preferred scale, and draws anew where the result differs.
#ifndef HUEWAVE_MACHINE_WAYLAND_WAYLAND_LAYOUT_H
#define HUEWAVE_MACHINE_WAYLAND_WAYLAND_LAYOUT_H

#include <cstdint>

#include "machine/host/display_math.h"

// What wl_output says of the output the surface is on.
struct OutputMode {
    int32_t width, height;  // the current mode, in pixels, unturned
    int32_t transform;      // wl_output_transform: odd values turn by 90 or 270 degrees
    int32_t scale;          // the whole scale, 1 or more
};

struct LayoutInput {
    int32_t logical_w, logical_h;  // the configure's size; 0 lets the client choose
    bool fullscreen;
    bool viewporter;           // wp_viewporter offered
    uint32_t fractional_120;   // the preferred scale in 120ths; 0 when none was told
    const OutputMode* output;  // the output the surface is on, null while not known
};

struct SurfaceLayout {
    int32_t buffer_w, buffer_h;    // the buffer, in output pixels
    int32_t buffer_scale;          // wl_surface.set_buffer_scale
    bool viewport;                 // destination set to the logical size (else unset)
    int32_t logical_w, logical_h;  // the surface's size
    FitRect picture;               // the 4:3 picture in the buffer; black around it
};

// The size of a surface the client chooses itself: the output's, in
// logical units, or a small window where no output is known.
SurfaceLayout lay_out(const LayoutInput& input);

// Which of count outputs a full-screen surface of the logical size is on:
// entered (the one it last entered, -1 for none) where the size covers it,
// else the first the size covers (a configure for another output comes
// before the surface enters it), else entered, else the first.
int output_for(int32_t logical_w, int32_t logical_h, const OutputMode* outputs, int count, int entered);

inline bool same_layout(const SurfaceLayout& a, const SurfaceLayout& b)
{
    return a.buffer_w == b.buffer_w && a.buffer_h == b.buffer_h && a.buffer_scale == b.buffer_scale &&
           a.viewport == b.viewport && a.logical_w == b.logical_w && a.logical_h == b.logical_h;
}

#endif
