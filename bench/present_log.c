/* present_log.c - preloaded into huewave by window_fps.py: writes the
 * steady-clock times at which every SDL_RenderPresent began and ended, as
 * two 8-byte counts of nanoseconds, to the file named by HUEWAVE_PRESENT_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

void SDL_RenderPresent(void* renderer)
{
    static void (*real)(void*);
    static int fd = -2;
    if (!real)
        real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    int64_t ns[2] = {(int64_t)t.tv_sec * 1000000000 + t.tv_nsec, 0};
    real(renderer);
    clock_gettime(CLOCK_MONOTONIC, &t);
    ns[1] = (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
    if (fd == -2) {
        const char* path = getenv("HUEWAVE_PRESENT_LOG");
        fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (fd >= 0) {
        if (write(fd, ns, sizeof ns) != sizeof ns) {
            close(fd);
            fd = -1;
        }
    }
}
