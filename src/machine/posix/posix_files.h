// posix_files.h - what the POSIX files machine offers beside the services.
#ifndef HUEWAVE_MACHINE_POSIX_POSIX_FILES_H
#define HUEWAVE_MACHINE_POSIX_POSIX_FILES_H

// Removes the hidden temporaries of files still being made, for a process
// about to end at once. Async-signal-safe.
void drop_unfinished_files();

#endif
