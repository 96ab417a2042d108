// web_files.cpp - the file services over the page's storage (IndexedDB).
//
// A file is one record keyed by its path. Open finds an existing picture,
// create fails when one exists (a record that is no picture file is
// replaced); a write stores the record and returns only when the browser
// has it durably, so the picture is kept before the animation starts. A
// page that is closed while painting leaves no record, nor does a failed
// write.
#include "common/screen_buffer.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "machine/web/web_page.h"

static int16_t error_code;
const int16_t storage_error = 5;  // as DOS's "access denied"

static FileHandle as_handle(int32_t handle)
{
    if (handle < 0 || handle > 32767) {
        error_code = storage_error;
        return no_file;
    }
    return static_cast<FileHandle>(handle);
}

void clear_file_error()
{
    error_code = 0;
}

int16_t file_error()
{
    return error_code;
}

FileHandle open_file_read(const char* path)
{
    return as_handle(page_file_open(path));
}

FileHandle create_file_new(const char* path)
{
    return as_handle(page_file_create(path));
}

uint16_t read_file_to_screen(FileHandle file, uint16_t count)
{
    if (count > screen_bytes)
        count = screen_bytes;
    int32_t n = file == no_file ? -1 : page_file_read(file, host_screen(), count);
    if (n < 0) {
        error_code = storage_error;
        return 0;
    }
    return static_cast<uint16_t>(n);
}

uint16_t write_screen_to_file(FileHandle file, uint16_t count)
{
    if (count > screen_bytes)
        count = screen_bytes;
    int32_t n = file == no_file ? -1 : page_file_write(file, host_screen(), count);
    if (n < 0) {
        error_code = storage_error;
        return 0;
    }
    return static_cast<uint16_t>(n);
}

void close_file(FileHandle file)
{
    if (file == no_file || page_file_close(file) < 0)
        error_code = storage_error;
}
