// offscreen.h - a machine with no display, for making pictures to keep.
//
// Implements the video, console and timer services: the screen is the host
// screen memory, the color registers are kept for the exporter to read, no
// key is ever waiting and every delay returns at once. Files and the clock
// are the host's own.
#ifndef HUEWAVE_MACHINE_OFFSCREEN_OFFSCREEN_H
#define HUEWAVE_MACHINE_OFFSCREEN_OFFSCREEN_H

#include <cstdint>

// The 768 bytes last loaded into the color registers, six bits each.
const uint8_t* offscreen_registers();

#endif
