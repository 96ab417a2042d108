// posix_files.cpp - the file services on a POSIX system.
//
// "Open" takes regular files only: a directory, FIFO or device counts as a
// file that cannot be opened, and the open never blocks. Transfers loop
// over short counts and EINTR, so one call moves everything or fails.
//
// "Create new" makes a file that is whole or absent. Its bytes go into an
// unnamed file in the target's folder (O_TMPFILE); the close flushes it to
// the disk and only then gives it its name with linkat, which fails if the
// name exists meanwhile. A write that falls short, a failed flush or a
// name taken by another run leaves nothing; so does a process killed at
// any moment, since an unnamed file dies with it. Where the folder cannot
// hold unnamed files the bytes go into a hidden temporary beside the
// target instead, named by link (or a rename that never replaces) and
// unlinked; only a kill before that leaves the hidden file. Either way the
// name is never followed as a link and never replaces anything.
#include "machine/posix/posix_files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/screen_buffer.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"

static int16_t error_code;

static void fail(int code)
{
    error_code = static_cast<int16_t>(code != 0 ? code : EIO);
}

void clear_file_error()
{
    error_code = 0;
}

int16_t file_error()
{
    return error_code;
}

// Handles are small ints; a descriptor beyond them is given back.
static FileHandle as_handle(int fd)
{
    if (fd < 0) {
        fail(errno);
        return no_file;
    }
    if (fd > 32767) {
        close(fd);
        fail(EMFILE);
        return no_file;
    }
    return static_cast<FileHandle>(fd);
}

FileHandle open_file_read(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st = {};
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            fail(S_ISDIR(st.st_mode) ? EISDIR : EACCES);
            return no_file;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return as_handle(fd);
}

// ---- files being made ---------------------------------------------------

// A new file until its close: the name it is to get and, when it is not
// an unnamed file, the hidden name it is written under. The break handler
// reads hidden[] to remove it when the process ends at once.
struct NewFile {
    volatile int fd = -1;
    bool spoiled = false;  // a write fell short: it can never be whole
    char path[PATH_MAX] = {};
    char hidden[PATH_MAX] = {};
};

static NewFile new_files[4];

static NewFile* new_file_of(int fd)
{
    for (NewFile& f : new_files)
        if (f.fd == fd && fd >= 0)
            return &f;
    return nullptr;
}

// The folder part of path ("." for a bare name).
static bool folder_of(const char* path, char (&folder)[PATH_MAX])
{
    const char* slash = std::strrchr(path, '/');
    size_t length = slash ? (slash == path ? 1 : static_cast<size_t>(slash - path)) : 1;
    if (length >= sizeof folder)
        return false;
    if (slash)
        std::memcpy(folder, path, length);
    else
        folder[0] = '.';
    folder[length] = '\0';
    return true;
}

// Linking an unnamed file needs either a privilege (AT_EMPTY_PATH) or
// /proc; without both the hidden temporary is the way.
static bool unnamed_files_can_be_named()
{
    return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0;
}

static int open_unnamed(const char* folder)
{
    if (!unnamed_files_can_be_named()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// ".huewave-XXXXXX" beside the target, made exclusively with the ordinary
// mode of a new file.
static int open_hidden(const char* folder, char (&hidden)[PATH_MAX])
{
    static unsigned counter;
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        unsigned tag = static_cast<unsigned>(now.tv_nsec) ^ (static_cast<unsigned>(getpid()) << 12) ^ ++counter * 7919u;
        int n = std::snprintf(hidden, sizeof hidden, "%s/.huewave-%06x", folder, tag & 0xffffffu);
        if (n < 0 || static_cast<size_t>(n) >= sizeof hidden) {
            errno = ENAMETOOLONG;
            return -1;
        }
        int fd = open(hidden, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

static NewFile* free_slot()
{
    for (NewFile& f : new_files)
        if (f.fd < 0)
            return &f;
    return nullptr;
}

FileHandle create_file_new(const char* path)
{
    NewFile* slot = free_slot();
    char folder[PATH_MAX];
    struct stat st = {};
    if (!slot) {
        fail(EMFILE);
        return no_file;
    }
    if (std::strlen(path) >= sizeof slot->path || !folder_of(path, folder)) {
        fail(ENAMETOOLONG);
        return no_file;
    }
    // Known now rather than at the close; a dangling link is a name too.
    int looked = lstat(path, &st);
    if (looked == 0 || errno != ENOENT) {
        fail(looked == 0 ? EEXIST : errno);
        return no_file;
    }

    slot->hidden[0] = '\0';
    int fd = open_unnamed(folder);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd = open_hidden(folder, slot->hidden);
    FileHandle handle = as_handle(fd);
    if (handle == no_file) {
        if (fd >= 0 && slot->hidden[0] != '\0')
            unlink(slot->hidden);  // made, but beyond the handles
        slot->hidden[0] = '\0';
        return no_file;
    }
    std::strcpy(slot->path, path);
    slot->spoiled = false;
    slot->fd = handle;
    return handle;
}

// The folder's entry survives a power loss too.
static void flush_folder_of(const char* path)
{
    char folder[PATH_MAX];
    if (!folder_of(path, folder))
        return;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

static bool name_unnamed(int fd, const char* path)
{
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
}

// A folder without hard links (FAT, some network file systems) may still
// rename without replacing.
static bool name_hidden(const char* hidden, const char* path)
{
    if (link(hidden, path) == 0) {
        unlink(hidden);
        return true;
    }
    if (errno == EEXIST)
        return false;
    return renameat2(AT_FDCWD, hidden, AT_FDCWD, path, RENAME_NOREPLACE) == 0;
}

static bool flushed(int fd)
{
    while (fsync(fd) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Names the new file if it is whole, else lets it go; then closes it.
static void finish_new_file(NewFile& f)
{
    int fd = f.fd;
    bool named = false;
    if (f.spoiled) {
        // the write's own failure is already the error
    } else if (!flushed(fd)) {
        fail(errno);
    } else {
        named = f.hidden[0] != '\0' ? name_hidden(f.hidden, f.path) : name_unnamed(fd, f.path);
        if (named)
            flush_folder_of(f.path);
        else
            fail(errno);
    }
    if (f.hidden[0] != '\0' && !named)
        unlink(f.hidden);
    f.hidden[0] = '\0';
    f.fd = -1;
    close(fd);
}

void drop_unfinished_files()
{
    for (NewFile& f : new_files)
        if (f.fd >= 0 && f.hidden[0] != '\0')
            unlink(f.hidden);
}

// ---- transfers ----------------------------------------------------------

uint16_t read_file_to_screen(FileHandle file, uint16_t count)
{
    if (file == no_file) {
        fail(EBADF);
        return 0;
    }
    if (count > screen_bytes)
        count = screen_bytes;
    uint8_t* screen = host_screen();
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = read(file, screen + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail(errno);
            break;
        }
        if (n == 0)
            break;  // end of file
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

uint16_t write_screen_to_file(FileHandle file, uint16_t count)
{
    if (file == no_file) {
        fail(EBADF);
        return 0;
    }
    if (count > screen_bytes)
        count = screen_bytes;
    const uint8_t* screen = host_screen();
    uint16_t done = 0;
    while (done < count) {
        ssize_t n = write(file, screen + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            fail(n < 0 ? errno : ENOSPC);
            if (NewFile* f = new_file_of(file))
                f->spoiled = true;
            break;
        }
        done = static_cast<uint16_t>(done + n);
    }
    return done;
}

void close_file(FileHandle file)
{
    if (file == no_file) {
        fail(EBADF);
        return;
    }
    if (NewFile* f = new_file_of(file)) {
        finish_new_file(*f);
        return;
    }
    // A close interrupted by a signal has still released the descriptor.
    if (close(file) != 0 && errno != EINTR)
        fail(errno);
}
