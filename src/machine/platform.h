// platform.h - what a host does around the run, before and after it.
//
// Not part of the program's boundary (that is services.h): the entry calls
// start_platform once, before anything else, to pick and prepare a display,
// and finish_platform once the run has returned.
#ifndef HUEWAVE_MACHINE_PLATFORM_H
#define HUEWAVE_MACHINE_PLATFORM_H

enum class PlatformStart {
    run,      // go on with the run
    done,     // the command line was answered without one (--help): exit 0
    failed,   // no display can be had, said in one line: exit 1
    refused,  // the command line is not understood, said in one line: exit 2
};

// argc and argv: the whole command line, argv[0] the name the program was
// started by. A host may hand the run another command line in their place
// (a start from the desktop's menu names the picture file in the user's
// data folder); the words stay valid for the whole run.
PlatformStart start_platform(int& argc, char**& argv);
void finish_platform();

#endif
