#include "machine/sdl/sdl_wayland.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

CompositorSocket compositor_socket(const char* wayland_display, const char* runtime_dir, const char* wayland_socket)
{
    CompositorSocket socket = {""};
    if (wayland_socket && *wayland_socket)
        return socket;
    if (!wayland_display || !*wayland_display)
        wayland_display = "wayland-0";  // as libwayland takes it
    int length = wayland_display[0] == '/' ? std::snprintf(socket.path, sizeof socket.path, "%s", wayland_display)
                 : runtime_dir && *runtime_dir
                     ? std::snprintf(socket.path, sizeof socket.path, "%s/%s", runtime_dir, wayland_display)
                     : -1;
    if (length < 0 || length >= static_cast<int>(sizeof socket.path))
        socket.path[0] = '\0';
    return socket;
}

namespace {

// A connection to the compositor at where: its descriptor, or -1 with gone
// telling whether the compositor refused (false too when it cannot be told
// where it is). Safe in a signal handler.
int connect_to(const CompositorSocket& where, bool* gone)
{
    *gone = false;
    if (!where.path[0])
        return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, where.path, sizeof where.path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        *gone = errno == ECONNREFUSED || errno == ENOENT;
        close(fd);
        return -1;
    }
    return fd;
}

CompositorSocket environment_compositor()
{
    return compositor_socket(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"),
                             std::getenv("WAYLAND_SOCKET"));
}

int connect_to_compositor(bool* gone)
{
    return connect_to(environment_compositor(), gone);
}

// How long a compositor in its last moments may take to hang up.
const int going_ms = 250;

int compositor = -1;          // the watcher's own connection
int stop_pipe[2] = {-1, -1};  // written to end the watch
pthread_t watcher;

// The compositor never speaks unasked, and nothing is asked on this
// connection: it reads as readable only at its end.
void* watch(void*)
{
    pollfd fds[2] = {{compositor, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return nullptr;
        }
        if (fds[1].revents)
            return nullptr;
        char byte;
        if (fds[0].revents & (POLLHUP | POLLERR) || recv(compositor, &byte, 1, MSG_DONTWAIT) == 0)
            _exit(0);
    }
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

}  // namespace

bool compositor_gone()
{
    // A compositor being killed still takes connections until its very end:
    // while the watcher's connection is open, a moment is given for it to
    // hang up (it never speaks unasked, so anything to read is its end).
    if (compositor >= 0) {
        pollfd fd = {compositor, POLLIN, 0};
        if (poll(&fd, 1, going_ms) > 0)
            return true;
    }
    bool gone;
    int fd = connect_to_compositor(&gone);
    if (fd >= 0)
        close(fd);
    return gone;
}

void start_watching_compositor()
{
    bool gone;
    compositor = connect_to_compositor(&gone);
    if (gone)
        _exit(0);  // already, since SDL connected
    if (compositor < 0)
        return;
    if (pipe2(stop_pipe, O_CLOEXEC) != 0 || pthread_create(&watcher, nullptr, watch, nullptr) != 0) {
        close_fd(stop_pipe[0]);
        close_fd(stop_pipe[1]);
        close_fd(compositor);
    }
}

void stop_watching_compositor()
{
    if (stop_pipe[1] < 0)
        return;
    char byte = 0;
    while (write(stop_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    pthread_join(watcher, nullptr);
    close_fd(stop_pipe[0]);
    close_fd(stop_pipe[1]);
    close_fd(compositor);
}

namespace {

CompositorSocket guarded_compositor;
struct sigaction crash_handling;  // the one before the guard

void on_crash(int)
{
    int saved_errno = errno;
    bool gone;
    int fd = connect_to(guarded_compositor, &gone);
    if (gone)
        _exit(0);
    if (fd >= 0)
        close(fd);
    errno = saved_errno;
    // Not a lost desktop: the crash is left to whoever handled it before,
    // as the faulting instruction runs again.
    sigaction(SIGSEGV, &crash_handling, nullptr);
}

}  // namespace

void start_guarding_video_start()
{
    guarded_compositor = environment_compositor();
    struct sigaction guard = {};
    guard.sa_handler = on_crash;
    sigemptyset(&guard.sa_mask);
    guard.sa_flags = SA_NODEFER;
    sigaction(SIGSEGV, &guard, &crash_handling);
}

void stop_guarding_video_start()
{
    sigaction(SIGSEGV, &crash_handling, nullptr);
}
