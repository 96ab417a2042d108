/*
 * Backs the screen with one static buffer that host_screen hands out directly; reads at
 * screen_bytes or beyond give 0, and writes there are dropped.
 */
#include "screen/host_screen.h"

#include <cstring>

#include "common/screen_buffer.h"
#include "screen/services.h"

static ScreenBuffer screen_memory;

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
    return offset < screen_bytes ? screen_memory[offset] : 0;
}

void screen_write(uint16_t offset, uint8_t value)
{
    if (offset < screen_bytes)
        screen_memory[offset] = value;
}
