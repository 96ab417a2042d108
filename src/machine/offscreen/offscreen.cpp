#include "machine/offscreen/offscreen.h"

#include <cstring>

#include "machine/host/host_screen.h"
#include "machine/services.h"

static uint8_t registers[768];

const uint8_t* offscreen_registers()
{
    return registers;
}

void set_graphics_mode()
{
    clear_host_screen();
    std::memset(registers, 0, sizeof registers);
}

void set_text_mode() {}

void load_color_registers(const uint8_t* rgb)
{
    for (unsigned i = 0; i < sizeof registers; ++i)
        registers[i] = static_cast<uint8_t>(rgb[i] & 63);
}

bool key_waiting()
{
    return false;
}

// Nothing asks for a key here (the loop never ends by one); a carriage
// return is the most harmless answer if something ever does.
uint8_t read_key()
{
    return '\r';
}

void delay_ms(uint16_t) {}
