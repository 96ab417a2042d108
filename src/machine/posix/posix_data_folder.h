// posix_data_folder.h - where huewave keeps a user's files of its own when
// no command line names a place: $XDG_DATA_HOME/huewave, or
// ~/.local/share/huewave where that is unset, empty or not absolute.
#ifndef HUEWAVE_MACHINE_POSIX_POSIX_DATA_FOLDER_H
#define HUEWAVE_MACHINE_POSIX_POSIX_DATA_FOLDER_H

#include <cstddef>

// The rule alone: the folder's path into out (size bytes) from the values
// of XDG_DATA_HOME and HOME (null where unset). False, out empty, when
// neither gives an absolute path or the path does not fit.
bool data_folder_path(const char* xdg_data_home, const char* home, char* out, size_t size);

// Makes path and its missing parents (mode 0700: the user's own). True
// when path is a folder afterwards.
bool make_folders(const char* path);

// This process's data folder into out, made where missing; the home is
// the password database's where HOME is unset. False, out empty, only
// when no home is known or the path does not fit; a folder that cannot be
// made still has its path given, so that a file in it can neither be
// opened nor created there (nor anywhere else).
bool data_folder(char* out, size_t size);

#endif
