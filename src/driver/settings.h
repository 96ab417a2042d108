// settings.h - what the command line chooses.
#ifndef HUEWAVE_DRIVER_SETTINGS_H
#define HUEWAVE_DRIVER_SETTINGS_H

#include <cstdint>

extern int16_t color_base;      // added to every channel of the ramp; -1..-8
extern int16_t random_range;    // 1 under -9: a new range end before every frame
extern int16_t range_end;       // last palette entry the animation rotates
extern uint16_t frame_delay;    // milliseconds waited before every frame
extern const char* picture_path;

// Puts every setting back to its default (a run starts from these).
void reset_settings();

// Reads argv[1..argc-1]: "-x" or "/x" selects by its second character
// alone (letters in either case); any other word is the picture path, the
// last one counting.
void parse_options(int argc, char** argv);

#endif
