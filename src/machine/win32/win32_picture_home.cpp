// win32_picture_home.cpp - the local picture, and when huewave.exe uses it.
#include "machine/win32/win32_picture_home.h"

#include <windows.h>

#include <shlobj.h>

#include "machine/win32/win32_files.h"
#include "machine/win32/win32_text.h"

namespace {

// Builds the picture's name under the local application data and puts it into the command line
// when the current folder neither holds the default file nor takes new ones. Wherever a step
// fails, the caller's argv and argc stay as they were.
const wchar_t default_name[] = L"HUEWAVE.DTA";  // the program's, in the current folder
const int max_words = 32768 / 2 + 2;            // as many as a command line has

}  // namespace

bool local_picture_path(wchar_t* path)
{
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return false;
    // The three appends add 8 + 1 + 11 = 20 characters, within the 32 that path must have beyond
    // MAX_PATH.
    lstrcatW(path, L"\\huewave");
    CreateDirectoryW(path, nullptr);  // there already, or made
    lstrcatW(path, L"\\");
    lstrcatW(path, default_name);
    return true;
}

char** picture_home_command_line(int& argc, char** argv)
{
    static wchar_t folder[32768];
    DWORD n = GetCurrentDirectoryW(sizeof folder / sizeof folder[0], folder);
    if (n == 0 || n >= sizeof folder / sizeof folder[0] ||
        GetFileAttributesW(default_name) != INVALID_FILE_ATTRIBUTES || folder_takes_new_files(folder))
        return argv;
    static wchar_t path[MAX_PATH + 32];
    static char picture[4 * (MAX_PATH + 32)];
    if (!local_picture_path(path) || wide_to_utf8(path, picture, sizeof picture) < 0)
        return argv;
    static char* words[max_words + 1];
    if (argc < 1 || argc + 1 > max_words)
        return argv;
    words[0] = argv[0];
    words[1] = picture;
    for (int i = 1; i < argc; ++i)
        words[i + 1] = argv[i];
    // argc is raised only here, after the last early return: 1 becomes 2, and words[2] ends the
    // list.
    words[++argc] = nullptr;
    return words;
}
