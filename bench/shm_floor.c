// shm_floor.c - the floor of a Wayland window drawn by the processor: the
// least a client does to show a full-screen frame 70 times a second in
// shared memory. Each frame it writes every byte of a released wl_shm
// buffer of the window's size once (memset), attaches it, damages it all
// and commits, on a 70 Hz clock of its own; nothing else. The bench puts
// its CPU, and the compositor's, beside huewave's on the same compositor.
// Ends when killed or when the compositor goes.
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

enum { BUFFERS = 3 };
// Integer division gives 14,285,714 ns, so 70 frames take 999,999,980 ns, 20 ns short of a second.
static const long FRAME_NS = 1000000000L / 70;

static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm_base;
static int32_t width, height;                // the window's, as configured
static int32_t output_width, output_height;  // the output's mode, where it configures none
static int configured;

struct buffer {
    struct wl_buffer* buffer;
    uint8_t* pixels;
    // Set when the buffer is committed and cleared by its release event; in between the compositor
    // may still read the pixels, so main must not write them.
    int busy;
};
static struct buffer buffers[BUFFERS];

static struct wl_output* output;

// Does nothing but has to exist: libwayland aborts when an event arrives whose listener entry is
// NULL.
static void output_geometry(void* data, struct wl_output* o, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t subpixel, const char* make, const char* model, int32_t transform)
{
    (void)data, (void)o, (void)x, (void)y, (void)w, (void)h, (void)subpixel, (void)make, (void)model;
    (void)transform;
}

static void output_mode(void* data, struct wl_output* o, uint32_t flags, int32_t w, int32_t h, int32_t refresh)
{
    (void)data, (void)o, (void)refresh;
    // An output may announce several modes; the one flagged current gives the fallback size.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        output_width = w;
        output_height = h;
    }
}

// Covers every event of wl_output version 1, the version bound below; binding a higher one would
// need more handlers here.
static const struct wl_output_listener output_listener = {.geometry = output_geometry, .mode = output_mode};

// Runs once per global during main's first roundtrip and keeps those the program uses. The
// compositor is bound at version 4 because wl_surface.damage_buffer first appears there. Only the
// first output is taken, and its events come after the bind, hence main's second roundtrip.
static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0)
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    else if (strcmp(interface, wl_output_interface.name) == 0 && !output)
        wl_output_add_listener(output = wl_registry_bind(registry, name, &wl_output_interface, 1), &output_listener,
                               NULL);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

// Answers the compositor's liveness check; a client that stays silent may be treated as hung.
static void ping(void* data, struct xdg_wm_base* base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {ping};

// Closes a configure sequence: the toplevel's size event comes before it, so width and height are
// settled once configured is set. The serial must be acknowledged before a buffer is committed.
static void surface_configure(void* data, struct xdg_surface* surface, uint32_t serial)
{
    (void)data;
    xdg_surface_ack_configure(surface, serial);
    configured = 1;
}

static const struct xdg_surface_listener surface_listener = {surface_configure};

static void toplevel_configure(void* data, struct xdg_toplevel* toplevel, int32_t w, int32_t h, struct wl_array* states)
{
    (void)data;
    (void)toplevel;
    (void)states;
    // A size of 0 by 0 leaves the choice to the client; width then keeps its 0, which main tests
    // for.
    if (w > 0 && h > 0) {
        width = w;
        height = h;
    }
}

static void toplevel_close(void* data, struct xdg_toplevel* toplevel)
{
    (void)data;
    (void)toplevel;
}

static const struct xdg_toplevel_listener toplevel_listener = {.configure = toplevel_configure,
                                                               .close = toplevel_close};

// The listener data is the buffer's own entry in buffers, so no search is needed to mark it free.
static void release(void* data, struct wl_buffer* buffer)
{
    (void)buffer;
    ((struct buffer*)data)->busy = 0;
}

static const struct wl_buffer_listener buffer_listener = {release};

static int make_buffers(void)
{
    // The cast comes first so the product is computed as size_t: 1920x1080 gives 8,294,400 bytes a
    // buffer, 24,883,200 for the three.
    size_t size = (size_t)width * height * 4;
    int fd = memfd_create("shm-floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)(size * BUFFERS)) != 0)
        return 0;
    uint8_t* pixels = mmap(NULL, size * BUFFERS, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return 0;
    // One pool holds all the buffers back to back, buffer i starting at size * i both in the
    // mapping and in the pool.
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, (int32_t)(size * BUFFERS));
    for (int i = 0; i < BUFFERS; i++) {
        buffers[i].pixels = pixels + size * i;
        buffers[i].buffer =
            wl_shm_pool_create_buffer(pool, (int32_t)(size * i), width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffers[i].buffer, &buffer_listener, &buffers[i]);
    }
    // The buffers keep the pool's memory alive, and the mapping outlasts the descriptor, so both
    // can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return 1;
}

// Events until the deadline (CLOCK_MONOTONIC); 0 once the compositor is gone.
static int events_until(struct wl_display* display, const struct timespec* deadline)
{
    for (;;) {
        // prepare_read refuses while events are still queued, so these are dispatched first. Once
        // it succeeds, it must be matched by a read or a cancel on every path.
        while (wl_display_prepare_read(display) != 0)
            if (wl_display_dispatch_pending(display) < 0)
                return 0;
        // EAGAIN only means the socket is full; the unsent requests stay queued for a later flush.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            return 0;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 4.998 s to 5.010 s it is 1000 - 988 = 12 ms.
        // Within one second, a rest under 1 ms counts as 0 and ends the wait.
        long left_ms = (deadline->tv_sec - now.tv_sec) * 1000 + (deadline->tv_nsec - now.tv_nsec) / 1000000;
        struct pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
        // A timeout and a failed poll both end the wait here, after a last dispatch of what is
        // queued.
        if (left_ms <= 0 || poll(&fd, 1, (int)left_ms) <= 0) {
            wl_display_cancel_read(display);
            return wl_display_dispatch_pending(display) >= 0;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0)
            return 0;
    }
}

int main(void)
{
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "shm_floor: no Wayland compositor\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);  // the output's mode
    if (!compositor || !shm || !wm_base) {
        fprintf(stderr, "shm_floor: no xdg-shell windows\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    struct wl_surface* surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xdg = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg);
    xdg_toplevel_add_listener(toplevel, &toplevel_listener, NULL);
    xdg_toplevel_set_app_id(toplevel, "shm-floor");
    xdg_toplevel_set_fullscreen(toplevel, NULL);
    // This commit carries no buffer: it asks for the first configure, which must arrive before one
    // may be attached.
    wl_surface_commit(surface);
    while (!configured)
        if (wl_display_dispatch(display) < 0)
            return 0;
    // A compositor may leave the size of a full-screen window to it until
    // it has shown a buffer: the output's.
    if (!width) {
        width = output_width;
        height = output_height;
    }
    if (!make_buffers())
        return 1;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned frame = 0;; frame++) {
        struct buffer* free_one = NULL;
        for (int i = 0; i < BUFFERS && !free_one; i++)
            if (!buffers[i].busy)
                free_one = &buffers[i];
        // With all three buffers still held, this frame is skipped and the clock runs on.
        if (free_one) {
            // The value cycles through 0 to 63, so frame 65 fills with 1 and successive frames
            // differ.
            memset(free_one->pixels, (int)(frame & 0x3f), (size_t)width * height * 4);
            wl_surface_attach(surface, free_one->buffer, 0, 0);
            wl_surface_damage_buffer(surface, 0, 0, width, height);
            wl_surface_commit(surface);
            // Soon enough after the commit, since releases are dispatched only in events_until.
            free_one->busy = 1;
        }
        // The deadline advances from the previous deadline, not from the present time, so a late
        // frame does not shift later ones. One carry suffices: 990,000,000 + 14,285,714 becomes
        // 4,285,714 ns in the next second.
        next.tv_nsec += FRAME_NS;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        if (!events_until(display, &next))
            return 0;
    }
}
