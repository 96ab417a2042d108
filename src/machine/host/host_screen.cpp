#include "machine/host/host_screen.h"

#include <cstring>

#include "common/screen_buffer.h"
#include "machine/services.h"

// The whole 64 KiB segment, as the VGA has it behind the visible 64,000
// bytes: any 16-bit offset lands in memory, with no test on the way.
static uint8_t screen_memory[65536];

uint8_t* host_screen()
{
    return screen_memory;
}

void clear_host_screen()
{
    std::memset(screen_memory, 0, sizeof screen_memory);
}

uint8_t screen_read(uint16_t offset)
{
    return screen_memory[offset];
}

void screen_write(uint16_t offset, uint8_t value)
{
    screen_memory[offset] = value;
}
