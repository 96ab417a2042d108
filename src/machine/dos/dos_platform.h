// dos_platform.h - the DOS backend's own pieces, used by its start-up.
#ifndef HUEWAVE_MACHINE_DOS_DOS_PLATFORM_H
#define HUEWAVE_MACHINE_DOS_DOS_PLATFORM_H

#include <cstdint>

// The break keys (INT 23h) become a waiting key read as 3, and back.
void install_break_key();
void remove_break_key();

// Whether channel 0 steps by one or two per clock; before the first delay.
void find_timer_step();

// The command tail of the program segment prefix split into words, after
// argv[0] "HUEWAVE"; argv[argc] is null. The words stay valid for the run.
int split_command_line(char** argv, int max_words);
const int max_command_words = 64;  // a tail of 127 characters has no more

#endif
