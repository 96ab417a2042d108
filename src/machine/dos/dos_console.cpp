// dos_console.cpp - the keyboard through the DOS console (INT 21h), and
// the break keys made into a key of their own.
//
// DOS calls INT 23h when it sees Ctrl-C or Ctrl-Break; its own handler would
// end the program on the spot, in graphics mode and perhaps with the picture
// file created but still empty. Ours only notes the break and lets DOS carry
// on, so the break stops the run the way a key does: key_waiting answers
// true and read_key returns 3, the code of Ctrl-C.
#include "machine/dos/dos_platform.h"
#include "machine/services.h"

extern "C" {
// Written by the handler below with a CS override: a break may come while
// DS points at the screen, in the middle of a file transfer.
volatile uint8_t dos_break_seen;
void dos_break_handler();
}

asm(".text\n"
    "dos_break_handler:\n\t"
    "movb $1, %cs:dos_break_seen\n\t"
    "iretw\n");  // return to DOS, which goes on with the interrupted call

static const uint8_t break_vector = 0x23;
static uint16_t old_offset;
static uint16_t old_segment;
static bool installed;

void install_break_key()
{
    uint16_t ax = 0x3500 | break_vector;
    uint16_t offset;
    uint16_t segment;
    asm volatile(
        "pushw %%es\n\t"
        "int $0x21\n\t"
        "movw %%es, %w1\n\t"
        "popw %%es"
        : "+a"(ax), "=r"(segment), "=b"(offset)
        :
        : "cc", "memory");
    old_offset = offset;
    old_segment = segment;

    // DS is our segment already, DS:DX the handler.
    ax = 0x2500 | break_vector;
    asm volatile("int $0x21" : "+a"(ax) : "d"(&dos_break_handler) : "cc", "memory");
    installed = true;
}

void remove_break_key()
{
    if (!installed)
        return;
    uint16_t ax = 0x2500 | break_vector;
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w2, %%ds\n\t"
        "int $0x21\n\t"
        "popw %%ds"
        : "+a"(ax)
        : "d"(old_offset), "r"(old_segment)
        : "cc", "memory");
    installed = false;
}

bool key_waiting()
{
    if (dos_break_seen)
        return true;
    uint16_t ax = 0x0b00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return (ax & 0xffu) == 0xffu || dos_break_seen;
}

uint8_t read_key()
{
    if (dos_break_seen) {
        dos_break_seen = 0;
        return 3;
    }
    uint16_t ax = 0x0700;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return static_cast<uint8_t>(ax & 0xffu);
}
