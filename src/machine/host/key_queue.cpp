#include "machine/host/key_queue.h"

#include "machine/host/host_break.h"
#include "machine/host/host_keys.h"

// 64 codes: far more than anyone types between two polls. When full, the
// newest keys are dropped, as the PC's buffer beeped and dropped them; an
// extended key goes in whole or not at all.
static uint8_t codes[64];
static unsigned head, count;

static bool room_for(unsigned n)
{
    return count + n <= sizeof codes;
}

static void push(uint8_t code)
{
    codes[(head + count) % sizeof codes] = code;
    ++count;
}

void queue_key(uint8_t code)
{
    if (room_for(1))
        push(code);
}

void queue_extended_key(uint8_t scan_code)
{
    if (room_for(2)) {
        push(0);
        push(scan_code);
    }
}

void queue_pc_code(PcCode code)
{
    if (code & pc_extended)
        queue_extended_key(static_cast<uint8_t>(code));
    else if (code != pc_nothing)
        queue_key(static_cast<uint8_t>(code));
}

bool key_queued()
{
    return count > 0 || break_pending();
}

uint8_t take_key()
{
    if (count == 0) {
        take_break();
        return break_key;
    }
    uint8_t code = codes[head];
    head = (head + 1) % sizeof codes;
    --count;
    return code;
}
