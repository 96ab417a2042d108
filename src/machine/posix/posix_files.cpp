// posix_files.cpp - the file services on a POSIX system.
//
// "Open" takes regular files only: a directory, FIFO or device counts as a
// file that cannot be opened, and the open never blocks. "Create new" never
// follows a symbolic link and never replaces anything. Transfers loop over
// short counts and EINTR, so one call moves everything or fails.
#include <cerrno>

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

FileHandle create_file_new(const char* path)
{
    return as_handle(open(path, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
}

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
    // A close interrupted by a signal has still released the descriptor.
    if (close(file) != 0 && errno != EINTR)
        fail(errno);
}
