// wayland_buffers.h - the surface's pixels in shared memory (wl_shm).
//
// The compositor reads a buffer from its commit until it releases it, so a
// frame is drawn only into one it has released; a few are kept, of the one
// size the surface has now, and made as needed. A buffer made at another
// size is destroyed once released. A new buffer's memory is all zero,
// black in XRGB8888, and not even taken from the system until written:
// a black first frame (the mode set's) goes out at once, however large.
#ifndef HUEWAVE_MACHINE_WAYLAND_WAYLAND_BUFFERS_H
#define HUEWAVE_MACHINE_WAYLAND_WAYLAND_BUFFERS_H

#include <cstddef>
#include <cstdint>

struct wl_buffer;
struct wl_shm;

struct ShmBuffer {
    wl_buffer* buffer;
    uint32_t* pixels;  // 0x00RRGGBB, stride bytes a row
    int32_t width, height, stride;
    size_t bytes;
    bool busy;           // committed, not released yet
    uint32_t drawn_for;  // the layout its black bars were drawn for (0: none)
    bool written;        // anything but zeros written yet
};

// A free buffer of width x height, made when none is (null when the
// compositor holds every one, or the memory cannot be had).
ShmBuffer* take_buffer(wl_shm* shm, int32_t width, int32_t height);
// Lets go of every buffer (the surface is going; over a lost connection
// nothing is sent).
void drop_buffers();

#endif
