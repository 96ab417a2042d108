// sdl_path.h - who scales the frames: the graphics card or the processor.
//
// The card is the cheaper by far where it is real: the 320x200 screen goes
// up as a small texture each refresh and the card stretches it. A software
// rasteriser posing as a card (Mesa's llvmpipe, softpipe or swrast, as on a
// server without a GPU) stretches on the processor, and slower than the
// window's own scaler, so the processor path takes over there, and wherever
// no accelerated renderer could be made. A renderer the user named in
// SDL_RENDER_DRIVER is used as named.
//
// The processor path writes the window's own pixels, which only an X
// server lends a window (SDL's window surface, in shared memory). A
// Wayland compositor takes only buffers a client made, and SDL makes them
// through OpenGL ES or OpenGL by EGL: there the renderer always draws, a
// software rasteriser included (Mesa's, where no card exists).
//
// Asking costs: loading OpenGL and making a context takes 50 to 150 ms of
// start-up with a software rasteriser. An X server that offers no direct
// rendering (Xvfb, a display over the network) can only have one, so there
// the processor draws without asking.
#ifndef HUEWAVE_MACHINE_SDL_SDL_PATH_H
#define HUEWAVE_MACHINE_SDL_SDL_PATH_H

#include "machine/host/software_rasteriser.h"

enum class DrawPath { card, processor };

// What the desktop offers a window. window_pixels: pixels of the window's
// own that a program may write (X11; not Wayland). direct_rendering: a
// graphics card lent to its clients (DRI2, DRI3 or NVIDIA's own GLX on X;
// assumed elsewhere).
struct DesktopOffers {
    bool window_pixels;
    bool direct_rendering;
};

// Whether to ask SDL for an accelerated renderer at all. requested:
// SDL_RENDER_DRIVER as set (null or empty when not).
bool card_worth_trying(const DesktopOffers& desktop, const char* requested);

// What asking SDL for an accelerated renderer gave.
struct RendererFound {
    bool created;
    const char* driver;       // SDL's name for it: "opengl", "opengles2", "software", ...
    const char* gl_renderer;  // glGetString(GL_RENDERER) where it is OpenGL, else null
};

DrawPath choose_draw_path(const RendererFound& found, const DesktopOffers& desktop, const char* requested);

#endif
