#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "scene.h"

static std::string directory_of(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkstemp makes the file private; an exported file gets the ordinary mode
// of a new file.
static mode_t new_file_mode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

PendingFile::PendingFile(std::string target) : target_(std::move(target))
{
    // Known now rather than when the rename fails after all the work.
    struct stat st = {};
    if (stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        fail("cannot write", EISDIR);

    std::string dir = directory_of(target_);
    std::string name = (dir == "/" ? "" : dir) + "/.huewave-export-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0)
        fail("cannot write", errno);
    temporary_ = name;
    fchmod(fd, new_file_mode());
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
    if (!committed_ && !temporary_.empty())
        unlink(temporary_.c_str());
}

void PendingFile::fail(const std::string& what, int error)
{
    throw ExportError(what + " '" + target_ + "': " + std::strerror(error != 0 ? error : EIO));
}

size_t PendingFile::put(const void* bytes, size_t count)
{
    if (write_error_ != 0)
        return 0;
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

void PendingFile::finish()
{
    std::FILE* stream = stream_;
    stream_ = nullptr;
    int error = write_error_;
    if (std::fflush(stream) != 0 && error == 0)
        error = errno;
    if (std::fclose(stream) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail("cannot write", error);
}

void PendingFile::commit()
{
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail("cannot write", errno);
    committed_ = true;
}
