// dos_video.cpp - the VGA through its BIOS (INT 10h) and its memory at A000h.
#include "machine/services.h"

static const uint16_t vga_segment = 0xA000;

static void bios_set_mode(uint8_t mode)
{
    // Bit 7 of the mode clear: the BIOS clears the adapter's memory.
    uint16_t ax = mode & 0x7fu;
    asm volatile("int $0x10" : "+a"(ax) : : "bx", "cx", "dx", "si", "di", "cc", "memory");
}

static uint8_t bios_current_mode()
{
    uint16_t ax = 0x0f00;
    asm volatile("int $0x10" : "+a"(ax) : : "bx", "cx", "dx", "si", "di", "cc", "memory");
    return static_cast<uint8_t>(ax & 0x7fu);  // bit 7: memory was kept at the last set
}

void set_graphics_mode()
{
    bios_set_mode(0x13);
}

void set_text_mode()
{
    if (bios_current_mode() != 0x03)
        bios_set_mode(0x03);
}

// FS is loaded on every access: nothing else in the program owns it, and a
// resident program or the BIOS may have used it since the last one.
uint8_t screen_read(uint16_t offset)
{
    uint8_t value;
    asm volatile(
        "movw %w1, %%fs\n\t"
        "movb %%fs:(%k2), %0"
        : "=q"(value)
        : "r"(vga_segment), "r"(static_cast<uint32_t>(offset)));
    return value;
}

void screen_write(uint16_t offset, uint8_t value)
{
    asm volatile(
        "movw %w0, %%fs\n\t"
        "movb %2, %%fs:(%k1)"
        :
        : "r"(vga_segment), "r"(static_cast<uint32_t>(offset)), "q"(value)
        : "memory");
}

void load_color_registers(const uint8_t* rgb)
{
    // Function 1012h: registers 0..255 from ES:DX; ES is our own segment.
    uint16_t ax = 0x1012;
    asm volatile("int $0x10" : "+a"(ax) : "b"(0), "c"(256), "d"(rgb) : "si", "di", "cc", "memory");
}
