// host_screen.h - the screen's 64,000 bytes on a host with ordinary memory.
//
// The program reaches them through screen_read/screen_write; displays and
// the file services of a host build read and fill them here directly.
#ifndef HUEWAVE_MACHINE_HOST_HOST_SCREEN_H
#define HUEWAVE_MACHINE_HOST_HOST_SCREEN_H

#include <cstdint>

uint8_t* host_screen();
void clear_host_screen();

#endif
