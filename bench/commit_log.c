// commit_log.c - preloaded into a Wayland client, logs the time of each
// wl_surface.commit that carries a buffer: the frames it shows, and its
// first buffer, whatever draws them (libwayland's own calls, SDL's, EGL's).
//
//     LD_PRELOAD=commit_log.so HUEWAVE_COMMIT_LOG=FILE client ...
//
// FILE gets one little-endian 64-bit CLOCK_MONOTONIC time in ns per such
// commit, written as it is sent. Generated protocol code sends every
// request through wl_proxy_marshal_flags; the shim notes an attach of a
// buffer and the commit that follows it on the same surface, then hands
// the request on to libwayland's wl_proxy_marshal_array_flags, its
// arguments read by the request's signature as libwayland reads them.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <wayland-util.h>

enum { SURFACE_ATTACH = 1, SURFACE_COMMIT = 6, MAX_ARGS = 20, MAX_SURFACES = 64 };

static int log_fd = -2;
static struct wl_proxy* attached[MAX_SURFACES];  // surfaces whose next commit carries a buffer

static void log_commit(void)
{
    if (log_fd == -2) {
        const char* path = getenv("HUEWAVE_COMMIT_LOG");
        log_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (log_fd < 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ns = (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
    if (write(log_fd, &ns, sizeof ns) != (ssize_t)sizeof ns)
        log_fd = -1;
}

static void note(struct wl_proxy* proxy, uint32_t opcode, const union wl_argument* args)
{
    if (strcmp(wl_proxy_get_class(proxy), "wl_surface") != 0)
        return;
    int slot = -1;
    for (int i = 0; i < MAX_SURFACES; i++)
        if (attached[i] == proxy)
            slot = i;
    if (opcode == SURFACE_ATTACH && args[0].o) {
        for (int i = 0; slot < 0 && i < MAX_SURFACES; i++)
            if (!attached[i])
                slot = i;
        if (slot >= 0)
            attached[slot] = proxy;
    } else if (opcode == SURFACE_ATTACH && slot >= 0)
        attached[slot] = NULL;
    else if (opcode == SURFACE_COMMIT && slot >= 0) {
        attached[slot] = NULL;
        log_commit();
    }
}

// The layout wl_proxy starts with, as libwayland lays it out: its object,
// whose first field is the interface.
struct object_head {
    const struct wl_interface* interface;
};

struct wl_proxy* wl_proxy_marshal_flags(struct wl_proxy* proxy, uint32_t opcode, const struct wl_interface* interface,
                                        uint32_t version, uint32_t flags, ...)
{
    const struct wl_interface* own = ((const struct object_head*)proxy)->interface;
    const char* signature = own->methods[opcode].signature;
    union wl_argument args[MAX_ARGS];
    va_list ap;
    va_start(ap, flags);
    int count = 0;
    for (const char* c = signature; *c && count < MAX_ARGS; c++) {
        switch (*c) {
        case 'i':
        case 'h': args[count++].i = va_arg(ap, int32_t); break;
        case 'u': args[count++].u = va_arg(ap, uint32_t); break;
        case 'f': args[count++].f = va_arg(ap, wl_fixed_t); break;
        case 's': args[count++].s = va_arg(ap, const char*); break;
        case 'o':
        case 'n': args[count++].o = va_arg(ap, struct wl_object*); break;
        case 'a': args[count++].a = va_arg(ap, struct wl_array*); break;
        default:  // '?' and the version digits
            break;
        }
    }
    va_end(ap);
    note(proxy, opcode, args);
    return wl_proxy_marshal_array_flags(proxy, opcode, interface, version, flags, args);
}
