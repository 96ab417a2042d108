// settings.h - what the command line chooses: shared state, set by the
// driver's option parser and read by the picture and the palette.
#ifndef HUEWAVE_COMMON_SETTINGS_H
#define HUEWAVE_COMMON_SETTINGS_H

#include <cstdint>

extern int16_t color_base;    // added to every channel of the ramp; -1..-8
extern int16_t random_range;  // 1 under -9: a new range end before every frame
extern int16_t range_end;     // last palette entry the animation rotates
extern uint16_t frame_delay;  // milliseconds waited before every frame
extern const char* picture_path;

// Puts every setting back to its default (a run starts from these).
void reset_settings();

#endif
