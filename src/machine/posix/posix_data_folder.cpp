#include "machine/posix/posix_data_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

static bool absolute(const char* path)
{
    return path && path[0] == '/';
}

bool data_file_path_from(const char* xdg_data_home, const char* home, const char* name, char* path, size_t size)
{
    int n = -1;
    if (absolute(xdg_data_home))
        n = std::snprintf(path, size, "%s/huewave/%s", xdg_data_home, name);
    else if (absolute(home))
        n = std::snprintf(path, size, "%s/.local/share/huewave/%s", home, name);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size > 0)
            path[0] = '\0';
        return false;
    }
    return true;
}

// Every folder of path above its last part, made where missing.
static void make_folders_of(char* path)
{
    for (char* slash = std::strchr(path + 1, '/'); slash; slash = std::strchr(slash + 1, '/')) {
        *slash = '\0';
        if (mkdir(path, 0700) != 0 && errno != EEXIST) {
            *slash = '/';
            return;
        }
        *slash = '/';
    }
}

bool user_data_file_path(const char* name, char* path, size_t size)
{
    const char* home = std::getenv("HOME");
    if (!absolute(home)) {
        const passwd* user = getpwuid(getuid());
        home = user ? user->pw_dir : nullptr;
    }
    if (!data_file_path_from(std::getenv("XDG_DATA_HOME"), home, name, path, size))
        return false;
    make_folders_of(path);
    return true;
}
