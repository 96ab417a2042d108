// host_data_folder.h - where huewave keeps a user's files of its own when
// no command line names a place (the picture of a start from the menu).
//
// The host system implements it (machine/posix/: $XDG_DATA_HOME/huewave,
// or ~/.local/share/huewave).
#ifndef HUEWAVE_MACHINE_HOST_HOST_DATA_FOLDER_H
#define HUEWAVE_MACHINE_HOST_HOST_DATA_FOLDER_H

#include <cstddef>

// This user's data folder into out (size bytes), made where missing. False,
// out empty, only when no home is known or the path does not fit; a folder
// that cannot be made still has its path given, so that a file in it can
// neither be opened nor created there (nor anywhere else).
bool data_folder(char* out, size_t size);

#endif
