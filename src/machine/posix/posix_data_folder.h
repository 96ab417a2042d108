// posix_data_folder.h - the folder of a user's huewave files:
// $XDG_DATA_HOME/huewave/, by default ~/.local/share/huewave/.
//
// Never the home folder itself and never the current folder: a relative
// XDG_DATA_HOME is no base (the base directory rules say to ignore it), a
// relative or empty HOME none either; the password database's home is the
// last resort.
#ifndef HUEWAVE_MACHINE_POSIX_POSIX_DATA_FOLDER_H
#define HUEWAVE_MACHINE_POSIX_POSIX_DATA_FOLDER_H

#include <cstddef>

// "<base>/huewave/<name>" into path (size bytes), the base from
// xdg_data_home, else home + "/.local/share"; either counts only when it is
// an absolute path. False, path empty, when neither does or it does not fit.
bool data_file_path_from(const char* xdg_data_home, const char* home, const char* name, char* path, size_t size);

// The same from this process's environment (and the password database's
// home when HOME is no absolute path), with every missing folder on the way
// made (mode 0700, as the base directory rules ask). False when no path
// can be named; a folder that cannot be made still leaves its path, where
// the file then cannot be created.
bool user_data_file_path(const char* name, char* path, size_t size);

#endif
