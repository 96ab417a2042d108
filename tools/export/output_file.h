// output_file.h - an output file that appears whole or not at all.
//
// The bytes go to a fresh temporary file beside the target; commit() puts
// it in the target's place with one rename. A PendingFile destroyed before
// its commit removes the temporary file, so a failed run leaves nothing.
#ifndef HUEWAVE_EXPORT_OUTPUT_FILE_H
#define HUEWAVE_EXPORT_OUTPUT_FILE_H

#include <cstddef>
#include <cstdio>
#include <string>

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
    // Flushes and closes the temporary file; throws if any write failed.
    void finish();
    // Renames the finished file onto the target.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error);

    std::string target_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    int write_error_ = 0;
    bool committed_ = false;
};

#endif
