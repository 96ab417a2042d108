// wayland_buffers.cpp - memfd-backed buffers, reused once released.
#include "machine/wayland/wayland_buffers.h"

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

namespace {

// Two are enough while the compositor releases a buffer before the next
// refresh; a third covers one that holds on to it longer.
const int most_buffers = 3;
ShmBuffer buffers[most_buffers];

void destroy(ShmBuffer& b)
{
    if (b.buffer)
        wl_buffer_destroy(b.buffer);
    if (b.pixels)
        munmap(b.pixels, b.bytes);
    b = ShmBuffer{};
}

void released(void* data, wl_buffer*)
{
    ShmBuffer& b = *static_cast<ShmBuffer*>(data);
    b.busy = false;
}

const wl_buffer_listener buffer_listener = {released};

bool make(ShmBuffer& b, wl_shm* shm, int32_t width, int32_t height)
{
    const int32_t stride = width * 4;
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
    if (bytes == 0 || bytes > static_cast<size_t>(INT32_MAX))
        return false;
    int fd = memfd_create("huewave", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    close(fd);  // the compositor has its own descriptor once the request is sent
    b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    b.pixels = static_cast<uint32_t*>(pixels);
    b.width = width;
    b.height = height;
    b.stride = stride;
    b.bytes = bytes;
    b.busy = false;
    b.drawn_for = 0;
    b.written = false;
    wl_buffer_add_listener(b.buffer, &buffer_listener, &b);
    return true;
}

}  // namespace

ShmBuffer* take_buffer(wl_shm* shm, int32_t width, int32_t height)
{
    ShmBuffer* empty = nullptr;
    for (ShmBuffer& b : buffers) {
        if (b.buffer && !b.busy && (b.width != width || b.height != height))
            destroy(b);  // of a size gone by
        if (b.buffer && !b.busy)
            return &b;
        if (!b.buffer && !empty)
            empty = &b;
    }
    if (empty && make(*empty, shm, width, height))
        return empty;
    return nullptr;
}

void drop_buffers()
{
    for (ShmBuffer& b : buffers)
        destroy(b);
}
