// posix_data_folder.h - the data folder of machine/host/host_data_folder.h
// on a POSIX system: $XDG_DATA_HOME/huewave, or ~/.local/share/huewave
// where that is unset, empty or not absolute. Its parts, for the tests.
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

#endif
