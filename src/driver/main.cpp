/*
 * Runs the program between platform start and finish; any other start result becomes the exit
 * status directly.
 */
#include "driver/run.h"
#include "machine/platform.h"

int main(int argc, char** argv)
{
    switch (start_platform(argc, argv)) {
    case PlatformStart::run: break;
    case PlatformStart::done: return 0;
    case PlatformStart::failed: return 1;
    case PlatformStart::refused: return 2;
    }
    int status = run_huewave(argc, argv);
    finish_platform();
    return status;
}
