// bench_services.cpp - a machine that costs nothing: the registers are
// copied (as a display would take them), no key ever waits, waits are free.
#include <cstring>

#include "screen/host_screen.h"
#include "screen/services.h"

static uint8_t registers[768];

void set_graphics_mode() { clear_host_screen(); }
void set_text_mode() {}
void load_color_registers(const uint8_t* rgb) { std::memcpy(registers, rgb, sizeof registers); }
bool key_waiting() { return false; }
uint8_t read_key() { return 27; }
void delay_ms(uint16_t) {}
uint32_t calendar_seconds() { return 0; }
