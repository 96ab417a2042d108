// failing_write.cpp - an LD_PRELOAD shim: a disk that is slow or fails
// part way.
//
//   FAILING_WRITE_DELAY_MS=N   every write to a regular file first waits N ms;
//   FAILING_WRITE_AFTER=N      writes to regular files stop after N bytes in
//                              all: the one that crosses N is cut short, the
//                              next fails with
//   FAILING_WRITE_ERRNO=name   EIO (default) or ENOSPC;
//   FAILING_WRITE_NO_TMPFILE=1 opening with O_TMPFILE fails with EOPNOTSUPP,
//                              as on a file system without unnamed files;
//   FAILING_WRITE_LOG=path     each refused O_TMPFILE adds a line there;
//   FAILING_WRITE_FSYNC=1      fsync and fdatasync of regular files fail with EIO;
//   FAILING_WRITE_NO_LINK=1    link and linkat fail with EPERM, as on a file
//                              system without hard links; =taken: and the name
//                              to be linked is made first, holding "taken", as
//                              by another run that named its file meanwhile;
//   FAILING_WRITE_PLANT=target the first hidden temporary (".huewave-*") made
//                              finds a symbolic link to target at its name.
// Writes to anything else (the terminal) pass untouched.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long long limit()
{
    static long long n = [] {
        const char* v = std::getenv("FAILING_WRITE_AFTER");
        return v ? std::atoll(v) : -1;
    }();
    return n;
}

int failure()
{
    const char* v = std::getenv("FAILING_WRITE_ERRNO");
    return v && std::strcmp(v, "ENOSPC") == 0 ? ENOSPC : EIO;
}

bool refuse_tmpfile(int flags)
{
    const char* v = std::getenv("FAILING_WRITE_NO_TMPFILE");
    return (flags & O_TMPFILE) == O_TMPFILE && v && *v == '1';
}

void note_refusal()
{
    const char* log = std::getenv("FAILING_WRITE_LOG");
    if (!log)
        return;
    static auto real_open = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        static const char line[] = "O_TMPFILE refused\n";
        static auto real_write = reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
        real_write(fd, line, sizeof line - 1);
        close(fd);
    }
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

long long written;

bool regular(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

const char* setting(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// A link at the name of the first hidden temporary, before it is opened.
void plant_link(const char* path, int flags)
{
    static bool planted;
    const char* target = setting("FAILING_WRITE_PLANT");
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    if (!target || planted || !(flags & O_CREAT) || std::strncmp(base, ".huewave-", 9) != 0)
        return;
    planted = true;
    symlink(target, path);
}

// EPERM where hard links are refused (the name made first if asked).
bool refuse_link(const char* new_path)
{
    const char* v = setting("FAILING_WRITE_NO_LINK");
    if (!v)
        return false;
    if (std::strcmp(v, "taken") == 0) {
        static auto real_open = next<int (*)(const char*, int, ...)>("open");
        static auto real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
        int fd = real_open(new_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            real_write(fd, "taken", 5);
            close(fd);
        }
    }
    errno = EPERM;
    return true;
}

// fsync or fdatasync, failing for regular files if asked.
int flush(int (*real)(int), int fd)
{
    if (setting("FAILING_WRITE_FSYNC") && regular(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

}  // namespace

extern "C" int fsync(int fd)
{
    static auto real = next<int (*)(int)>("fsync");
    return flush(real, fd);
}

extern "C" int fdatasync(int fd)
{
    static auto real = next<int (*)(int)>("fdatasync");
    return flush(real, fd);
}

extern "C" int link(const char* old_path, const char* new_path)
{
    static auto real = next<int (*)(const char*, const char*)>("link");
    return refuse_link(new_path) ? -1 : real(old_path, new_path);
}

extern "C" int linkat(int old_dir, const char* old_path, int new_dir, const char* new_path, int flags)
{
    static auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return refuse_link(new_path) ? -1 : real(old_dir, old_path, new_dir, new_path, flags);
}

extern "C" ssize_t write(int fd, const void* data, size_t count)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (!regular(fd))
        return real(fd, data, count);
    if (const char* delay = std::getenv("FAILING_WRITE_DELAY_MS")) {
        long ms = std::atol(delay);
        timespec pause = {ms / 1000, ms % 1000 * 1000000};
        nanosleep(&pause, nullptr);
    }
    if (limit() < 0)
        return real(fd, data, count);
    long long room = limit() - written;
    if (room <= 0) {
        errno = failure();
        return -1;
    }
    if (static_cast<long long>(count) > room)
        count = static_cast<size_t>(room);
    ssize_t n = real(fd, data, count);
    if (n > 0)
        written += n;
    return n;
}

// The mode argument is there only with O_CREAT or O_TMPFILE.
#define TAKE_MODE()                                              \
    mode_t mode = 0;                                             \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) { \
        va_list rest;                                            \
        va_start(rest, flags);                                   \
        mode = static_cast<mode_t>(va_arg(rest, int));           \
        va_end(rest);                                            \
    }                                                            \
    if (refuse_tmpfile(flags)) {                                 \
        note_refusal();                                          \
        errno = EOPNOTSUPP;                                      \
        return -1;                                               \
    }                                                            \
    plant_link(path, flags);

extern "C" int open(const char* path, int flags, ...)
{
    static auto real = next<int (*)(const char*, int, ...)>("open");
    TAKE_MODE();
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    TAKE_MODE();
    return real(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    TAKE_MODE();
    return real(dir, path, flags, mode);
}

extern "C" int openat64(int dir, const char* path, int flags, ...)
{
    static auto real = next<int (*)(int, const char*, int, ...)>("openat64");
    TAKE_MODE();
    return real(dir, path, flags, mode);
}
