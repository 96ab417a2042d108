// win32_files.cpp - the file services on Windows (CreateFileW).
//
// "Open" takes regular files only: a directory, a device (NUL, CON, COM1)
// or a pipe counts as a file that cannot be opened. Transfers loop over
// short counts, so one call moves everything or fails.
//
// "Create new" never replaces anything, and a new file is whole or absent.
// It is written under a temporary name in the target's folder
// (.huewave-XXXXXXXX, so any target name fits), hidden and temporary (out
// of Explorer's sight, kept in the cache), marked for deletion while it is
// open: a process that dies before the close leaves nothing. The close
// makes it a plain file, flushes it to the disk, takes the mark off and
// gives it its name by MoveFileExW without replacing, which fails if the
// name has appeared meanwhile; so a power cut never leaves the name on
// bytes still in the cache. A failed write or a taken name deletes the
// temporary file instead.
#include <windows.h>

#include "common/screen_buffer.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "machine/win32/win32_files.h"
#include "machine/win32/win32_text.h"

namespace {

// The longest name Windows has (in UTF-16 units), and room for the
// temporary name in its folder.
const int max_name = 32768;
const wchar_t temporary_prefix[] = L".huewave-";
const int temporary_room = 9 + 8 + 1;

struct PictureFile {
    HANDLE handle;
    bool in_use;
    bool is_new;
    bool doomed;    // a new file marked to be deleted at its close
    bool failed;    // a transfer went wrong: the new file is not kept
    bool finished;  // written and named already (the session ended)
    wchar_t name[max_name];
    wchar_t temporary[max_name + temporary_room];
};

// The program has one file open at a time; a spare for good measure.
PictureFile files[2];

int16_t error_code;

// The indicator is 16 bits and must read non-zero after a failure.
void fail(DWORD code)
{
    error_code = static_cast<int16_t>((code & 0x7fff) != 0 ? code & 0x7fff : ERROR_GEN_FAILURE);
}

PictureFile* file_of(FileHandle handle)
{
    if (handle < 0 || handle >= static_cast<FileHandle>(sizeof files / sizeof files[0]) || !files[handle].in_use)
        return nullptr;
    return &files[handle];
}

bool name_taken(const wchar_t* name)
{
    if (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES)
        return true;
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// The folder of file.name with .huewave-XXXXXXXX in it, X from the
// process, the clock and the try.
void make_temporary_name(PictureFile& file, unsigned attempt)
{
    lstrcpyW(file.temporary, file.name);
    wchar_t* p = file.temporary + lstrlenW(file.temporary);
    while (p > file.temporary && p[-1] != L'\\' && p[-1] != L'/')
        --p;
    lstrcpyW(p, temporary_prefix);
    p += lstrlenW(temporary_prefix);
    unsigned long mix = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ attempt * 40503u;
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = L"0123456789abcdef"[(mix >> shift) & 15];
    *p = L'\0';
}

// Marks the open file to be deleted when its handle closes, or takes the
// mark off; the process's death closes it too.
bool set_doomed(PictureFile& file, bool doomed)
{
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = doomed;
    if (!SetFileInformationByHandle(file.handle, FileDispositionInfo, &disposition, sizeof disposition))
        return false;
    file.doomed = doomed;
    return true;
}

void reset(PictureFile& file)
{
    file.handle = INVALID_HANDLE_VALUE;
    file.in_use = file.is_new = file.doomed = file.failed = file.finished = false;
    file.name[0] = file.temporary[0] = L'\0';
}

// The full name of path, in file.name; false (the error set) if it is not
// one a file in a folder can have.
bool full_name(const char* path, PictureFile& file)
{
    static wchar_t wide[max_name];
    if (utf8_to_wide(path, wide, max_name) <= 0) {
        fail(ERROR_INVALID_NAME);
        return false;
    }
    DWORD n = GetFullPathNameW(wide, max_name, file.name, nullptr);
    if (n == 0 || n >= static_cast<DWORD>(max_name)) {
        fail(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // A device's name (NUL, CON) comes back as \\.\NUL; a trailing
    // separator names a folder.
    bool device =
        n >= 4 && file.name[0] == L'\\' && file.name[1] == L'\\' && file.name[2] == L'.' && file.name[3] == L'\\';
    if (device || file.name[n - 1] == L'\\' || file.name[n - 1] == L'/') {
        fail(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// A free slot with path's full name in it, or no_file (the error set).
FileHandle slot_for(const char* path)
{
    for (FileHandle i = 0; i < static_cast<FileHandle>(sizeof files / sizeof files[0]); ++i)
        if (!files[i].in_use) {
            reset(files[i]);
            return full_name(path, files[i]) ? i : no_file;
        }
    fail(ERROR_TOO_MANY_OPEN_FILES);
    return no_file;
}

// The temporary file's attributes gone, as the file is to be seen by its name.
bool make_plain(PictureFile& file)
{
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file.handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

// A new file's end: named if whole and on the disk, deleted if not.
void settle_new_file(PictureFile& file)
{
    bool whole =
        !file.failed && make_plain(file) && FlushFileBuffers(file.handle) && (!file.doomed || set_doomed(file, false));
    if (!file.failed && !whole)
        fail(GetLastError());
    bool closed = CloseHandle(file.handle) != 0;  // a doomed file goes now
    bool kept = whole && closed && MoveFileExW(file.temporary, file.name, MOVEFILE_WRITE_THROUGH);
    if (whole && !kept)
        fail(GetLastError());
    if (!kept)
        DeleteFileW(file.temporary);  // gone already if it was still doomed
    file.handle = INVALID_HANDLE_VALUE;
    file.finished = true;
}

bool write_all(HANDLE handle, const uint8_t* bytes, DWORD count, DWORD* done)
{
    *done = 0;
    while (*done < count) {
        DWORD n = 0;
        if (!WriteFile(handle, bytes + *done, count - *done, &n, nullptr) || n == 0)
            return false;
        *done += n;
    }
    return true;
}

}  // namespace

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
    FileHandle slot = slot_for(path);
    if (slot == no_file)
        return no_file;
    PictureFile& file = files[slot];
    HANDLE handle =
        CreateFileW(file.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail(GetLastError());
        return no_file;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        fail(ERROR_ACCESS_DENIED);
        return no_file;
    }
    file.handle = handle;
    file.in_use = true;
    return slot;
}

FileHandle create_file_new(const char* path)
{
    FileHandle slot = slot_for(path);
    if (slot == no_file)
        return no_file;
    PictureFile& file = files[slot];
    if (name_taken(file.name)) {
        fail(ERROR_FILE_EXISTS);
        return no_file;
    }
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        make_temporary_name(file, attempt);
        file.handle = CreateFileW(file.temporary, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file.handle != INVALID_HANDLE_VALUE) {
            file.in_use = true;
            file.is_new = true;
            // Where the mark cannot be had, a death before the close
            // leaves the temporary file; the rules hold otherwise.
            set_doomed(file, true);
            return slot;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    fail(GetLastError());
    return no_file;
}

uint16_t read_file_to_screen(FileHandle handle, uint16_t count)
{
    PictureFile* file = file_of(handle);
    if (!file || file->finished) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (count > screen_bytes)
        count = screen_bytes;
    uint8_t* screen = host_screen();
    DWORD done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!ReadFile(file->handle, screen + done, count - done, &n, nullptr)) {
            fail(GetLastError());
            break;
        }
        if (n == 0)
            break;  // end of file
        done += n;
    }
    return static_cast<uint16_t>(done);
}

uint16_t write_screen_to_file(FileHandle handle, uint16_t count)
{
    PictureFile* file = file_of(handle);
    if (!file) {
        fail(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (file->finished)
        return count;  // saved whole when the session ended; never rewritten
    if (count > screen_bytes)
        count = screen_bytes;
    DWORD done;
    if (!write_all(file->handle, host_screen(), count, &done)) {
        fail(GetLastError() ? GetLastError() : ERROR_DISK_FULL);
        file->failed = true;
    }
    return static_cast<uint16_t>(done);
}

void close_file(FileHandle handle)
{
    PictureFile* file = file_of(handle);
    if (!file) {
        fail(ERROR_INVALID_HANDLE);
        return;
    }
    if (file->is_new && !file->finished)
        settle_new_file(*file);
    else if (!file->finished && !CloseHandle(file->handle))
        fail(GetLastError());
    file->in_use = false;
}

void finish_new_files()
{
    for (PictureFile& file : files) {
        if (!file.in_use || !file.is_new || file.finished)
            continue;
        DWORD done;
        LARGE_INTEGER start = {};
        if (!SetFilePointerEx(file.handle, start, nullptr, FILE_BEGIN) ||
            !write_all(file.handle, host_screen(), screen_bytes, &done) || !SetEndOfFile(file.handle))
            file.failed = true;
        settle_new_file(file);
    }
}
