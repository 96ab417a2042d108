/*
 * The starting values and reset_settings state the same defaults, so change both together.
 */
#include "common/settings.h"

int16_t color_base = 0;
int16_t random_range = 0;
int16_t range_end = 192;
uint16_t frame_delay = 0;
const char* picture_path = "HUEWAVE.DTA";

void reset_settings()
{
    color_base = 0;
    random_range = 0;
    range_end = 192;
    frame_delay = 0;
    picture_path = "HUEWAVE.DTA";
}
