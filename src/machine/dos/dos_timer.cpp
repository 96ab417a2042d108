// dos_timer.cpp - the millisecond delay on channel 0 of the interval timer.
//
// The channel counts down from 65536 at 1,193,182 Hz; the BIOS leaves it in
// square-wave mode, where some timers step the count by two per input clock.
// The delay adds up the elapsed clocks between readings, so the wraps of the
// counter are taken in stride and a delay may be any length.
#include "machine/dos/dos_platform.h"
#include "machine/services.h"

static const uint32_t clocks_per_ms = 1193;
static uint16_t count_step = 1;

// Latches channel 0 and reads the count, low byte first; interrupts are
// off so nothing else reaches the timer between latch and reads.
static uint16_t read_timer_count()
{
    uint16_t count;
    asm volatile(
        "pushfw\n\t"
        "cli\n\t"
        "movb $0x00, %%al\n\t"
        "outb %%al, $0x43\n\t"
        "inb $0x40, %%al\n\t"
        "movb %%al, %%ah\n\t"
        "inb $0x40, %%al\n\t"
        "xchgb %%al, %%ah\n\t"
        "popfw"
        : "=a"(count)
        :
        : "cc");
    return count;
}

void find_timer_step()
{
    count_step = 2;
    for (int i = 0; i < 100; ++i) {
        if (read_timer_count() & 1u) {
            count_step = 1;
            return;
        }
    }
}

void delay_ms(uint16_t ms)
{
    uint32_t wanted = ms * clocks_per_ms;
    uint32_t passed = 0;
    uint16_t last = read_timer_count();
    while (passed < wanted) {
        uint16_t now = read_timer_count();
        passed += static_cast<uint16_t>(last - now) / count_step;  // counts down
        last = now;
    }
}
