// sdl_wayland.h - the little the window asks of a Wayland desktop itself,
// under SDL.
//
// Once the window is up, SDL hears of a compositor that has gone and says
// so as a quit, which ends the run as closing the window does. While SDL
// makes the window it does not: it waits for the compositor's first word
// on the new window in a loop that, the connection dead, spins for ever.
// So while the window is made a watcher holds a connection of its own to
// the compositor, and when the compositor hangs up on it the program ends
// there, in silence and with exit status 0, as a lost desktop ends a run:
// nothing of the picture has been made or written yet.
#ifndef HUEWAVE_MACHINE_SDL_SDL_WAYLAND_H
#define HUEWAVE_MACHINE_SDL_SDL_WAYLAND_H

// Where the compositor listens: WAYLAND_DISPLAY under XDG_RUNTIME_DIR (or
// itself, when a path). Empty when it cannot be told (neither set, a name
// too long, or WAYLAND_SOCKET handing over a connection instead).
struct CompositorSocket {
    char path[108];  // sun_path's size
};
CompositorSocket compositor_socket(const char* wayland_display, const char* runtime_dir, const char* wayland_socket);

// True when the compositor of the environment's WAYLAND_DISPLAY has gone:
// no longer takes connections (its socket refuses, or is gone), or, while
// watched, hangs up on the watcher within a moment.
bool compositor_gone();

// Around the making of a window on Wayland.
void start_watching_compositor();
void stop_watching_compositor();

// SDL 2.26 can also crash as it starts its video on a compositor that goes
// meanwhile: it takes for granted the seat the compositor never got to
// announce. Around that start a crash with the compositor gone is a lost
// desktop too, ended as the watcher ends one; any other crash stays one.
void start_guarding_video_start();
void stop_guarding_video_start();

#endif
