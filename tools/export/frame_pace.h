// frame_pace.h - when the desktop window shows each animation frame.
//
// The window shows a color register load at its next 70 Hz refresh, so a
// frame lasts a whole number of refreshes: one with no delay or under -F,
// five under -M (60 ms, then the refresh after), eleven under -S. The
// exporter spends no time on a frame, as if the machine were infinitely
// fast; the window's own rule (machine/host/refresh_clock.h) does the rest.
#ifndef HUEWAVE_EXPORT_FRAME_PACE_H
#define HUEWAVE_EXPORT_FRAME_PACE_H

#include <cstdint>
#include <vector>

#include "machine/host/refresh_clock.h"  // refresh_hz

// For frames 1..frames with the options' frame_delay: element n - 1 is the
// refresh at which frame n shows, counted from frame 1's (element 0 is 0),
// and one element more, at which the frame after the last would show; so
// frame n lasts element n minus element n - 1 refreshes.
std::vector<int64_t> frame_refreshes(uint16_t frame_delay_ms, int frames);

#endif
