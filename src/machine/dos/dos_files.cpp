// dos_files.cpp - the picture file through the DOS file services (INT 21h).
//
// DOS reports a failure with the carry flag and the error code in AX; the
// code is what the error indicator keeps. Reads and writes go straight
// between the file and the adapter's memory: DS:DX is A000:0000 for the
// call.
//
// A file made here is whole or absent: when its write falls short (a full
// disk), its close also deletes it, so a later run makes a new one rather
// than loading the stump.
#include "common/screen_buffer.h"
#include "machine/services.h"

static const uint16_t vga_segment = 0xA000;
static const int16_t invalid_handle = 6;  // the DOS error code

static int16_t error_code;

// The file created last, until its close: its name stays in the command
// line or the program's data for the whole run.
static FileHandle made_file = no_file;
static const char* made_path;
static bool made_short;

void clear_file_error()
{
    error_code = 0;
}

int16_t file_error()
{
    return error_code;
}

static void fail(uint16_t code)
{
    error_code = static_cast<int16_t>(code != 0 ? code : 0xffffu);
}

// AX after a call: the result, or the error code when carry is set.
static uint16_t result_or_fail(uint16_t ax, bool carry)
{
    if (!carry)
        return ax;
    fail(ax);
    return 0;
}

static FileHandle handle_or_fail(uint16_t ax, bool carry)
{
    if (carry) {
        fail(ax);
        return no_file;
    }
    return static_cast<FileHandle>(ax);
}

FileHandle open_file_read(const char* path)
{
    uint16_t ax = 0x3d00;  // access 0: read only, compatibility sharing
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(path) : "memory");
    return handle_or_fail(ax, carry);
}

FileHandle create_file_new(const char* path)
{
    uint16_t ax = 0x5b00;  // fails when the name exists
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "c"(0), "d"(path) : "memory");
    FileHandle file = handle_or_fail(ax, carry);
    if (file != no_file) {
        made_file = file;
        made_path = path;
        made_short = false;
    }
    return file;
}

// Function 3Fh (read) or 40h (write) of count bytes at A000:0000.
static uint16_t transfer_with_screen(uint8_t function, FileHandle file, uint16_t count)
{
    if (file == no_file) {
        fail(invalid_handle);
        return 0;
    }
    if (count > screen_bytes)
        count = screen_bytes;
    uint16_t ax = static_cast<uint16_t>(function << 8);
    bool carry;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w[segment], %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax), "=@ccc"(carry)
        : "b"(file), "c"(count), "d"(0), [segment] "r"(vga_segment)
        : "memory");
    return result_or_fail(ax, carry);
}

uint16_t read_file_to_screen(FileHandle file, uint16_t count)
{
    return transfer_with_screen(0x3f, file, count);
}

uint16_t write_screen_to_file(FileHandle file, uint16_t count)
{
    uint16_t done = transfer_with_screen(0x40, file, count);
    if (file == made_file && done < (count > screen_bytes ? screen_bytes : count))
        made_short = true;
    return done;
}

static void delete_file(const char* path)
{
    uint16_t ax = 0x4100;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "d"(path) : "memory");
    result_or_fail(ax, carry);
}

void close_file(FileHandle file)
{
    if (file == no_file) {
        fail(invalid_handle);
        return;
    }
    uint16_t ax = 0x3e00;
    bool carry;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(carry) : "b"(file) : "memory");
    result_or_fail(ax, carry);
    if (file == made_file) {
        made_file = no_file;
        if (made_short)
            delete_file(made_path);
    }
}
