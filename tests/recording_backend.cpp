/*
 * Answers the program's video, keyboard, timer and clock calls from one shared Machine and logs
 * them there. A test calls reset(), sets up keys, a signal or the clock through machine(), runs
 * the program and reads the logs. Each poll in key_waiting() moves the key script on, and
 * read_key() then hands out the keys that became due.
 */
#include "recording_backend.h"

#include <csignal>
#include <cstring>

#include "common/random.h"
#include "common/screen_buffer.h"
#include "common/settings.h"
#include "machine/host/host_break.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "palette/cycle.h"
#include "palette/ramp.h"

namespace recording {

static Machine current;

Machine& machine()
{
    return current;
}

void reset()
{
    current = Machine{};
    clear_host_screen();
    std::memset(live_palette, 0, sizeof live_palette);
    std::memset(scratch_palette, 0, sizeof scratch_palette);
    reset_settings();
    seed_random(0);
    take_break();
}

std::vector<uint8_t> screen_copy()
{
    const uint8_t* s = host_screen();
    return std::vector<uint8_t>(s, s + screen_bytes);
}

static bool key_is_waiting()
{
    if (break_pending())
        return true;
    return current.key_at_poll >= 0 && current.polls >= current.key_at_poll && !current.keys.empty();
}

}  // namespace recording

using namespace recording;

void set_graphics_mode()
{
    clear_host_screen();
    current.calls.push_back(Call::graphics_mode);
}

void set_text_mode()
{
    current.calls.push_back(Call::text_mode);
}

void load_color_registers(const uint8_t* rgb)
{
    std::memcpy(current.registers.data(), rgb, current.registers.size());
    ++current.uploads;
    if (current.keep_uploads)
        current.upload_log.push_back(current.registers);
    current.calls.push_back(Call::registers);
}

bool key_waiting()
{
    // Counted first, so the first poll is number 1 and key_at_poll 0 or 1 both give a key at it.
    ++current.polls;
    // std::raise returns only after the handler has run, so a break it marks is seen by the check
    // below, at this same poll.
    if (current.signal_at_poll != 0 && current.polls == current.signal_at_poll)
        std::raise(current.signal_number);
    bool waiting = key_is_waiting();
    if (waiting && current.polls_when_key_seen < 0) {
        current.polls_when_key_seen = current.polls;
        current.screen_when_key_seen = screen_copy();
    }
    return waiting;
}

uint8_t read_key()
{
    current.calls.push_back(Call::read_key);
    uint8_t key = break_key;
    // With no scripted key to give, the wait was ended by a break: break_key is returned and the
    // break is used up.
    if (!current.keys.empty() && current.key_at_poll >= 0) {
        key = current.keys.front();
        current.keys.pop_front();
    } else {
        take_break();
    }
    current.keys_read.push_back(key);
    return key;
}

void delay_ms(uint16_t ms)
{
    current.delays.push_back(ms);
    current.calls.push_back(Call::delay);
}

uint32_t calendar_seconds()
{
    return current.clock;
}
