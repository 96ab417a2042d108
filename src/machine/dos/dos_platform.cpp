// dos_platform.cpp - what DOS needs around the run: the break key and the
// timer's step are set up before it, the old break handler put back after.
#include "machine/dos/dos_platform.h"
#include "machine/platform.h"

PlatformStart start_platform(int&, char**&)
{
    find_timer_step();
    install_break_key();
    return PlatformStart::run;  // every word is the program's own
}

void finish_platform()
{
    remove_break_key();  // DOS would also restore it from the PSP at exit
}
