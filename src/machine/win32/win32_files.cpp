// win32_files.cpp - the file services on Windows (CreateFileW).
//
// "Open" takes regular files only: a directory, a device (NUL, CON, COM1)
// or a pipe counts as a file that cannot be opened. Transfers loop over
// short counts, so one call moves everything or fails.
//
// "Create new" never replaces anything, and a new file is whole or absent.
// It is written under a temporary name in the target's folder
// (.huewave-XXXXXXXX, so any target name fits), hidden and temporary (out
// of Explorer's sight, kept in the cache), and made to be deleted at its
// close (FILE_FLAG_DELETE_ON_CLOSE): from the moment it exists, a process
// that dies leaves nothing. The close makes it a plain file, flushes it to
// the disk and gives it its name as a second link to the same bytes,
// never replacing (so it fails if the name has appeared meanwhile); the
// handle's close then takes the temporary name away. So the name appears
// only on whole bytes on the disk, and a death at any moment leaves either
// nothing or the whole file. Where a volume has no links (FAT), the mark
// is taken off and the file renamed after its close, as far as that
// Windows can. A failed write or a taken name deletes the temporary file.
//
// A power cut, which no mark survives, or an older build can leave a
// temporary file behind: each create and open removes those of its folder
// that no process holds open.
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

const wchar_t hex_digits[] = L"0123456789abcdef";

// Where the last part of path (after its last separator) begins.
wchar_t* last_part(wchar_t* path)
{
    wchar_t* p = path + lstrlenW(path);
    while (p > path && p[-1] != L'\\' && p[-1] != L'/')
        --p;
    return p;
}

// out: the folder of name (its full name) with .huewave-XXXXXXXX in it, X
// from the process, the clock and the try.
void make_temporary_name(const wchar_t* name, wchar_t* out, unsigned attempt)
{
    lstrcpyW(out, name);
    wchar_t* p = last_part(out);
    lstrcpyW(p, temporary_prefix);
    p += lstrlenW(temporary_prefix);
    unsigned long mix = GetCurrentProcessId() * 2654435761u ^ GetTickCount() ^ attempt * 40503u;
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = hex_digits[(mix >> shift) & 15];
    *p = L'\0';
}

// A new temporary file beside name, to be deleted at its close (or the
// process's end) unless it is given a name first; its handle, or
// INVALID_HANDLE_VALUE with the error left by Windows.
HANDLE create_temporary(const wchar_t* name, wchar_t* temporary)
{
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        make_temporary_name(name, temporary, attempt);
        HANDLE handle =
            CreateFileW(temporary, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE ||
            (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
            return handle;
    }
    return INVALID_HANDLE_VALUE;
}

// A name made by make_temporary_name.
bool temporary_name(const wchar_t* name)
{
    const int prefix = sizeof temporary_prefix / sizeof temporary_prefix[0] - 1;
    if (lstrlenW(name) != prefix + 8)
        return false;
    for (int i = 0; i < prefix; ++i)
        if (name[i] != temporary_prefix[i])
            return false;
    for (const wchar_t* p = name + prefix; *p; ++p)
        if (!((*p >= L'0' && *p <= L'9') || (*p >= L'a' && *p <= L'f')))
            return false;
    return true;
}

// The temporary files left in the folder of name, deleted; one another
// process holds open (it is writing it) refuses, and stays.
void remove_orphans(const wchar_t* name)
{
    static wchar_t path[max_name + temporary_room];
    lstrcpyW(path, name);
    wchar_t* part = last_part(path);
    lstrcpyW(part, temporary_prefix);
    lstrcatW(part, L"*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path, &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && temporary_name(found.cFileName)) {
            lstrcpyW(part, found.cFileName);
            DeleteFileW(path);
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// ---- naming through a link -------------------------------------------------

// NtSetInformationFile's FileLinkInformation: another name for the file
// behind a handle, every name it had kept.
struct LinkInformation {
    BOOLEAN replace_if_exists;
    HANDLE root_directory;
    ULONG name_bytes;
    WCHAR name[max_name + 8];
};
struct IoStatus {
    LONG status;
    ULONG_PTR information;
};
using SetInformationFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);
const int file_link_information = 11;
const LONG status_name_collision = static_cast<LONG>(0xC0000035);

// The NT name of a full Windows name: \??\C:\..., \??\UNC\server\...
void nt_name(const wchar_t* name, wchar_t* out)
{
    if (name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\') {
        lstrcpyW(out, L"\\??\\");
        lstrcatW(out, name + 4);
    } else if (name[0] == L'\\' && name[1] == L'\\') {
        lstrcpyW(out, L"\\??\\UNC\\");
        lstrcatW(out, name + 2);
    } else {
        lstrcpyW(out, L"\\??\\");
        lstrcatW(out, name);
    }
}

enum class Naming { named, taken, unsupported };

// The open temporary file given file.name as a second name, never
// replacing one; the error set when the name is taken.
Naming link_name(PictureFile& file)
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    void* entry = ntdll ? reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")) : nullptr;
    if (!entry)
        return Naming::unsupported;
    auto set_information = reinterpret_cast<SetInformationFile>(entry);
    static LinkInformation link;
    link.replace_if_exists = FALSE;
    link.root_directory = nullptr;
    nt_name(file.name, link.name);
    link.name_bytes = static_cast<ULONG>(lstrlenW(link.name) * sizeof(WCHAR));
    IoStatus io = {};
    LONG status = set_information(file.handle, &io, &link, sizeof link, file_link_information);
    if (status >= 0)
        return Naming::named;
    if (status != status_name_collision)
        return Naming::unsupported;
    fail(ERROR_FILE_EXISTS);
    return Naming::taken;
}

// Where a volume has no links: the mark taken off, so that the file can
// be renamed after its close (Windows 10 1809 and later).
bool keep_at_close(PictureFile& file)
{
    const auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
    const DWORD on_close = 0x8;  // FILE_DISPOSITION_FLAG_ON_CLOSE, without the flag to delete
    DWORD flags = on_close;
    return SetFileInformationByHandle(file.handle, disposition_ex, &flags, sizeof flags) != 0;
}

void reset(PictureFile& file)
{
    file.handle = INVALID_HANDLE_VALUE;
    file.in_use = file.is_new = file.failed = file.finished = false;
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
            if (!full_name(path, files[i]))
                return no_file;
            remove_orphans(files[i].name);
            return i;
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
    bool whole = !file.failed && make_plain(file) && FlushFileBuffers(file.handle);
    if (!file.failed && !whole)
        fail(GetLastError());
    bool rename = false;
    if (whole && link_name(file) == Naming::unsupported) {
        rename = keep_at_close(file);
        if (!rename)
            fail(GetLastError());
    }
    CloseHandle(file.handle);  // the temporary name goes now, unless kept for the rename
    if (rename && !MoveFileExW(file.temporary, file.name, MOVEFILE_WRITE_THROUGH)) {
        fail(GetLastError());
        DeleteFileW(file.temporary);
    }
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
    file.handle = create_temporary(file.name, file.temporary);
    if (file.handle == INVALID_HANDLE_VALUE) {
        fail(GetLastError());
        return no_file;
    }
    file.in_use = true;
    file.is_new = true;
    return slot;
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

bool folder_takes_new_files(const wchar_t* folder)
{
    static wchar_t name[max_name], temporary[max_name + temporary_room];
    if (lstrlenW(folder) + 2 >= max_name)
        return false;
    lstrcpyW(name, folder);
    int n = lstrlenW(name);
    lstrcatW(name, n > 0 && (name[n - 1] == L'\\' || name[n - 1] == L'/') ? L"x" : L"\\x");  // one in it
    HANDLE handle = create_temporary(name, temporary);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(handle);  // and with it the file
    return true;
}
