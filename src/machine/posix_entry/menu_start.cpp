// menu_start.cpp - the picture file of a start from the menu.
#include "machine/posix_entry/menu_start.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/host/host_data_folder.h"

// Rewrites the command line for a menu start. HUEWAVE_LAUNCH selects the mode, data_folder
// supplies the picture's folder, and a new-picture start first renames the picture there; in other
// cases argv and argc come back untouched.
char** menu_command_line(int& argc, char** argv)
{
    const char* launch = std::getenv("HUEWAVE_LAUNCH");
    bool menu = launch && std::strcmp(launch, "menu") == 0;
    bool new_picture = launch && std::strcmp(launch, "new-picture") == 0;
    static char folder[PATH_MAX];
    static char picture[PATH_MAX + 16];
    if (!(menu || new_picture) || !data_folder(folder, sizeof folder))
        return argv;
    std::snprintf(picture, sizeof picture, "%s/HUEWAVE.DTA", folder);
    if (new_picture) {
        char previous[PATH_MAX + 16];
        std::snprintf(previous, sizeof previous, "%s/PREVIOUS.DTA", folder);
        std::rename(picture, previous);  // none yet: the run paints one anyway
    }

    // Static, as picture is, because the caller keeps using the returned pointers after this call.
    static std::vector<char*> words;
    words.assign(argv, argv + argc);
    if (words.empty())
        words.push_back(const_cast<char*>("huewave"));
    words.insert(words.begin() + 1, picture);
    words.push_back(nullptr);
    // The closing null is not counted: huewave -9 becomes three words, so argc is 3.
    argc = static_cast<int>(words.size()) - 1;
    return words.data();
}
