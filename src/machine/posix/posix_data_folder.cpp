// posix_data_folder.cpp - the user's data folder, as the XDG base directory
// rules place it.
#include "machine/posix/posix_data_folder.h"

#include "machine/host/host_data_folder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Finds the user's data folder and creates it. data_folder gathers the environment's values,
// taking the home from the password database where HOME is not absolute; data_folder_path turns
// them into one path, and make_folders then creates that path level by level.
static bool absolute(const char* path)
{
    return path && path[0] == '/';
}

bool data_folder_path(const char* xdg_data_home, const char* home, char* out, size_t size)
{
    int n = -1;
    if (absolute(xdg_data_home))
        n = std::snprintf(out, size, "%s/huewave", xdg_data_home);
    else if (absolute(home))
        n = std::snprintf(out, size, "%s/.local/share/huewave", home);
    // snprintf returns the length it needed, so n >= size means a cut path: a home of /home/a
    // needs 28 characters and a size of 29.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0)
            out[0] = '\0';
        return false;
    }
    return true;
}

static bool is_folder(const char* path)
{
    struct stat st = {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_folders(const char* path)
{
    char partial[PATH_MAX];
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof partial)
        return false;
    std::memcpy(partial, path, length + 1);
    // Each parent in turn, then the folder itself.
    for (size_t i = 1; i <= length; ++i) {
        // For /a/b, i = 2 makes /a and i = 4, the terminator, makes /a/b; starting at 1 passes
        // over the root's slash.
        if (partial[i] != '/' && partial[i] != '\0')
            continue;
        char kept = partial[i];
        partial[i] = '\0';
        if (mkdir(partial, 0700) != 0 && errno != EEXIST)
            return false;
        partial[i] = kept;
    }
    // mkdir gives EEXIST for a plain file too, so only this check settles it.
    return is_folder(path);
}

bool data_folder(char* out, size_t size)
{
    const char* home = std::getenv("HOME");
    if (!absolute(home)) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!data_folder_path(std::getenv("XDG_DATA_HOME"), home, out, size))
        return false;
    // True means a path was found, whether or not its folder could be made.
    make_folders(out);
    return true;
}
