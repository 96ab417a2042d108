/*
 * Collects output bytes in a hidden temporary file beside the target and renames it into place, or
 * writes straight to standard output or a character device. The constructor inspects the target
 * and picks the route; put() then feeds one stdio stream, finish() flushes and closes it, and
 * commit() must come after that. The first write error is kept and reported later. Temporary names
 * also stand in a static table, which the signal handler walks to remove them.
 */
#include "output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "machine/posix/posix_signals.h"
#include "scene.h"

static std::string directory_of(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

static std::string name_of(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp makes the file private; a new exported file gets the ordinary
// mode of a new file.
static mode_t new_file_mode()
{
    // The mask is read by setting it, so it is put back at once. With a mask of 022 the result is
    // 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// ---- temporaries the signal handler removes -------------------------------

static const int max_temporaries = 8;
// Plain arrays, since a signal handler may not allocate or rely on a std::string that is being
// changed.
static char temporaries[max_temporaries][PATH_MAX];
static volatile std::sig_atomic_t temporary_used[max_temporaries];
// SIGPIPE: standard output's reader went away.
static const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

static void remove_temporaries_and_end(int signal_number)
{
    for (int i = 0; i < max_temporaries; ++i)
        if (temporary_used[i])
            unlink(temporaries[i]);
    end_by_signal(signal_number);
}

void remove_temporaries_on_signals()
{
    struct sigaction action = {};
    action.sa_handler = remove_temporaries_and_end;
    sigemptyset(&action.sa_mask);
    // Each handled signal blocks the others as well, so a second one cannot cut into the cleanup.
    for (int number : cleanup_signals)
        sigaddset(&action.sa_mask, number);
    for (int number : cleanup_signals)
        sigaction(number, &action, nullptr);
}

// The temporary is made and entered in the table with the signals held,
// so no signal falls between the two.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int number : cleanup_signals)
            sigaddset(&held, number);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    // Restores the earlier mask; a signal that came meanwhile is delivered now, when the table is
    // complete.
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

// ---- the file -----------------------------------------------------------------

std::string file_identity(const std::string& path)
{
    if (path == standard_output)
        return "standard output";
    struct stat st = {};
    if (stat(path.c_str(), &st) == 0)
        return "file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    char folder[PATH_MAX];
    // For a missing file, a.gif and ./a.gif both become the resolved folder plus a.gif.
    if (realpath(directory_of(path).c_str(), folder))
        return std::string("path ") + folder + "/" + name_of(path);
    return "path " + path;
}

PendingFile::PendingFile(std::string target) : target_(std::move(target))
{
    // A descriptor written in place, no temporary: standard output, a device.
    auto write_through = [this](int fd) {
        if (fd < 0 || !(stream_ = fdopen(fd, "wb"))) {
            int error = errno;
            if (fd >= 0)
                close(fd);
            fail("cannot write", error);
        }
    };
    if (target_ == standard_output) {
        // A duplicate, so that closing the stream leaves the process's own descriptor open.
        write_through(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0));
        return;
    }
    // Known now rather than when the rename fails after all the work.
    struct stat st = {};
    if (stat(target_.c_str(), &st) != 0) {
        if (errno != ENOENT)
            fail("cannot write", errno);
        // stat found nothing but lstat did, so the link dangles, and a rename would replace the
        // link itself.
        if (lstat(target_.c_str(), &st) == 0)
            throw ExportError("cannot write '" + target_ + "': a symbolic link to nothing");
        replaced_ = target_;
        open_temporary(replaced_, new_file_mode());
        return;
    }
    if (S_ISCHR(st.st_mode)) {
        write_through(open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        return;
    }
    if (S_ISDIR(st.st_mode))
        fail("cannot write", EISDIR);
    if (!S_ISREG(st.st_mode))
        throw ExportError("cannot write '" + target_ + "': not a regular file or character device");
    if (st.st_nlink > 1)
        throw ExportError("cannot write '" + target_ + "': it has " + std::to_string(st.st_nlink) +
                          " hard links, which a new file would part");
    char real[PATH_MAX];
    // rename would replace a link, not the file behind it, so the resolved path serves both for
    // the temporary's folder and for the rename.
    if (!realpath(target_.c_str(), real))
        fail("cannot write", errno);
    replaced_ = real;
    open_temporary(replaced_, st.st_mode & 07777);
    if (geteuid() == 0 && fchown(fileno(stream_), st.st_uid, st.st_gid) != 0) {
        // the mode is kept even so
    }
}

void PendingFile::open_temporary(const std::string& beside, mode_t mode)
{
    std::string dir = directory_of(beside);
    std::string name = (dir == "/" ? "" : dir) + "/.huewave-export-XXXXXX";
    if (name.size() >= PATH_MAX)
        fail("cannot write", ENAMETOOLONG);
    SignalsHeld held;
    for (int i = 0; i < max_temporaries && slot_ < 0; ++i)
        if (!temporary_used[i])
            slot_ = i;
    if (slot_ < 0)
        fail("cannot write", EMFILE);
    int fd = mkstemp(name.data());
    if (fd < 0)
        fail("cannot write", errno);
    // The name is complete before the flag is raised, because the handler unlinks whatever a
    // flagged slot holds.
    std::memcpy(temporaries[slot_], name.c_str(), name.size() + 1);
    temporary_used[slot_] = 1;
    temporary_ = name;
    fchmod(fd, mode);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        int error = errno;
        close(fd);
        fail("cannot write", error);
    }
}

PendingFile::~PendingFile()
{
    if (stream_)
        std::fclose(stream_);
    // The file goes before its slot is released, so a signal in between at worst unlinks a name
    // already gone.
    if (!committed_ && !temporary_.empty())
        unlink(temporary_.c_str());
    if (slot_ >= 0)
        temporary_used[slot_] = 0;
}

void PendingFile::fail(const std::string& what, int error)
{
    throw ExportError(what + " '" + target_ + "': " + std::strerror(error != 0 ? error : EIO));
}

size_t PendingFile::put(const void* bytes, size_t count)
{
    if (write_error_ != 0)
        return 0;
    // Cleared so that a short write that sets no errno is kept as EIO, not as some stale value.
    errno = 0;
    size_t done = std::fwrite(bytes, 1, count, stream_);
    if (done != count)
        write_error_ = errno != 0 ? errno : EIO;
    return done;
}

void PendingFile::check_writes()
{
    if (write_error_ != 0)
        fail("cannot write", write_error_);
}

bool PendingFile::flush()
{
    if (std::fflush(stream_) != 0 && write_error_ == 0)
        write_error_ = errno != 0 ? errno : EIO;
    return write_error_ == 0;
}

bool PendingFile::seek(int64_t offset)
{
    return flush() && fseeko(stream_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t PendingFile::size()
{
    struct stat st = {};
    // Bytes still in the stdio buffer do not count in the file's size yet, hence the flush.
    if (!flush() || fstat(fileno(stream_), &st) != 0)
        return -1;
    return st.st_size;
}

size_t PendingFile::read_at(int64_t offset, void* bytes, size_t count)
{
    // pread leaves the position alone, so the next put carries on where it was. An error and the
    // end of the file both give 0.
    ssize_t done = flush() ? pread(fileno(stream_), bytes, count, static_cast<off_t>(offset)) : -1;
    return done > 0 ? static_cast<size_t>(done) : 0;
}

void PendingFile::finish()
{
    std::FILE* stream = stream_;
    // Cleared first, so the destructor does not close the stream again when fail throws.
    stream_ = nullptr;
    int error = write_error_;
    if (std::fflush(stream) != 0 && error == 0)
        error = errno;
    // Only a temporary is synced, so that its data reaches the disk before the rename; a pipe or
    // terminal would refuse fsync.
    if (!temporary_.empty() && fsync(fileno(stream)) != 0 && error == 0)
        error = errno;
    if (std::fclose(stream) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail("cannot write", error);
}

void PendingFile::commit()
{
    if (!temporary_.empty() && std::rename(temporary_.c_str(), replaced_.c_str()) != 0)
        fail("cannot write", errno);
    committed_ = true;
}
