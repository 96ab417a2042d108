// output_file.h - an output file that appears whole or not at all, and
// only ever where a regular file is or may be.
//
// The bytes go to a fresh temporary file beside the target; commit() puts
// it in the target's place with one rename. A PendingFile destroyed before
// its commit removes the temporary file, so a failed run leaves nothing;
// so does SIGINT, SIGTERM, SIGHUP or SIGPIPE (see
// remove_temporaries_on_signals).
//
// What the target may be:
//   missing            made with the ordinary mode of a new file;
//   a regular file     replaced, keeping its mode (and its owner, as root);
//                      one with other hard links is refused, since a
//                      replacement would part it from them;
//   a symbolic link    the file it leads to is the target; the link stays;
//   a character device written in place, as it is (a terminal,
//                      /dev/stdout on one, /dev/null);
//   anything else      (a directory, FIFO, socket, block device) refused;
//   "-"                standard output, whatever it is, as a stream: it is
//                      never gone back over, even when it could be.
// Standard output's reader going away (SIGPIPE) ends the process as the
// signals above do.
#ifndef HUEWAVE_EXPORT_OUTPUT_FILE_H
#define HUEWAVE_EXPORT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/types.h>

// The name that means standard output.
constexpr char standard_output[] = "-";

class PendingFile {
public:
    explicit PendingFile(std::string target);  // throws ExportError
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::string& target() const { return target_; }

    // Appends bytes; a failure is kept for finish() to report, so this is
    // safe to call from a library's C callback.
    size_t put(const void* bytes, size_t count);
    // Throws the kept failure, if there is one.
    void check_writes();

    // A file on the disk can be written over and read back (a muxer
    // fills in sizes and moves its index); a device only appended to.
    bool seekable() const { return !temporary_.empty(); }
    // Where the next put goes, from the start; false when it cannot move
    // there. Seekable files only.
    bool seek(int64_t offset);
    // Bytes put so far, and count of them from offset on into bytes (the
    // number read). Seekable files only.
    int64_t size();
    size_t read_at(int64_t offset, void* bytes, size_t count);
    // Flushes and closes the temporary file; throws if any write failed.
    void finish();
    // Renames the finished file onto the target.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error);
    bool flush();  // a failure is kept as a write's
    void open_temporary(const std::string& beside, mode_t mode);

    std::string target_;    // as named, for messages
    std::string replaced_;  // the file renamed onto; empty when written in place
    std::string temporary_;
    int slot_ = -1;  // in the table the signal handler cleans
    std::FILE* stream_ = nullptr;
    int write_error_ = 0;
    bool committed_ = false;
};

// What an output path names, to tell two outputs that are one file: the
// device and inode of an existing file, else the path with its folder
// resolved.
std::string file_identity(const std::string& path);

// From now on SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files of
// every PendingFile before the process ends as the signal would end it.
void remove_temporaries_on_signals();

#endif
