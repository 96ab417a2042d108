// platform.h - what a host does around the run, before and after it.
//
// Not part of the program's boundary (that is services.h): the entry calls
// start_platform once, before anything else, to pick and prepare a display,
// and finish_platform once the run has returned.
#ifndef HUEWAVE_MACHINE_PLATFORM_H
#define HUEWAVE_MACHINE_PLATFORM_H

// argv0 is the name the program was started by. Returns false, having said
// why in one line, when no display can be had; the entry then exits non-zero.
bool start_platform(const char* argv0);
void finish_platform();

#endif
