// no_display.cpp - a build without any display says so and stops.
#include <cstdio>

#include "screen/platform.h"
#include "screen/services.h"

bool start_platform(const char* argv0)
{
    std::fprintf(stderr, "%s: no display backend is built into this program\n", argv0);
    return false;
}

void finish_platform() {}

void set_graphics_mode() {}
void set_text_mode() {}
void load_color_registers(const uint8_t*) {}
bool key_waiting() { return true; }
uint8_t read_key() { return 27; }
void delay_ms(uint16_t) {}
