/* present_log.c - preloaded into huewave by the window's e2e tests and
 * benchmarks: for every frame sent to the desktop, writes which way it went
 * (0: SDL_RenderPresent, a renderer's frame; 1: SDL_UpdateWindowSurface or
 * its Rects form, the window's own pixels; 2, built with -DLOG_X_PUTS:
 * XShmPutImage or XPutImage, huewave-saver's pixels, which SDL's X11 calls
 * would also meet) and the steady-clock times at which the call began and
 * ended, as three 8-byte counts (ns for the times), to the file named by
 * HUEWAVE_PRESENT_LOG. Two steps of start-up are written the same way: 3,
 * SDL's video started (SDL_InitSubSystem); 4, the window made
 * (SDL_CreateWindow, the window manager's map and full-screen answer
 * included). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static int64_t now_ns(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void log_present(int64_t kind, int64_t start)
{
    static int fd = -2;
    int64_t record[3] = {kind, start, now_ns()};
    if (fd == -2) {
        const char* path = getenv("HUEWAVE_PRESENT_LOG");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0 && write(fd, record, sizeof record) != sizeof record) {
        close(fd);
        fd = -1;
    }
}

typedef int (*InitSubSystem)(uint32_t);
typedef void* (*CreateWindow)(const char*, int, int, int, int, uint32_t);
typedef void (*RenderPresent)(void*);
typedef int (*UpdateSurface)(void*);
typedef int (*UpdateSurfaceRects)(void*, const void*, int);

#define NEXT(name, type) \
    static type real;    \
    if (!real)           \
    real = (type)dlsym(RTLD_NEXT, name)

void SDL_RenderPresent(void* renderer)
{
    NEXT("SDL_RenderPresent", RenderPresent);
    int64_t start = now_ns();
    real(renderer);
    log_present(0, start);
}

int SDL_UpdateWindowSurface(void* window)
{
    NEXT("SDL_UpdateWindowSurface", UpdateSurface);
    int64_t start = now_ns();
    int result = real(window);
    log_present(1, start);
    return result;
}

int SDL_UpdateWindowSurfaceRects(void* window, const void* rects, int count)
{
    NEXT("SDL_UpdateWindowSurfaceRects", UpdateSurfaceRects);
    int64_t start = now_ns();
    int result = real(window, rects, count);
    log_present(1, start);
    return result;
}

int SDL_InitSubSystem(uint32_t flags)
{
    NEXT("SDL_InitSubSystem", InitSubSystem);
    int64_t start = now_ns();
    int result = real(flags);
    log_present(3, start);
    return result;
}

void* SDL_CreateWindow(const char* title, int x, int y, int w, int h, uint32_t flags)
{
    NEXT("SDL_CreateWindow", CreateWindow);
    int64_t start = now_ns();
    void* window = real(title, x, y, w, h, flags);
    log_present(4, start);
    return window;
}

#ifdef LOG_X_PUTS

typedef int (*ShmPutImage)(void*, unsigned long, void*, void*, int, int, int, int, unsigned, unsigned, int);
typedef int (*PutImage)(void*, unsigned long, void*, void*, int, int, int, int, unsigned, unsigned);

int XShmPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x, int src_y, int dst_x,
                 int dst_y, unsigned width, unsigned height, int send_event)
{
    NEXT("XShmPutImage", ShmPutImage);
    int64_t start = now_ns();
    int result = real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event);
    log_present(2, start);
    return result;
}

int XPutImage(void* display, unsigned long drawable, void* gc, void* image, int src_x, int src_y, int dst_x, int dst_y,
              unsigned width, unsigned height)
{
    NEXT("XPutImage", PutImage);
    int64_t start = now_ns();
    int result = real(display, drawable, gc, image, src_x, src_y, dst_x, dst_y, width, height);
    log_present(2, start);
    return result;
}

#endif
