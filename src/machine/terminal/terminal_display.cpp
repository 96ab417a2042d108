// terminal_display.cpp - the text terminal: half-block cells in 24-bit (or
// 256) colors, or sixel or kitty images where the terminal draws them, on
// the alternate screen, keys read raw and decoded as the PC
// console delivered them, refreshes paced on the steady clock.
//
// The terminal is the user's again on every way out, and also while the
// program is stopped (SIGTSTP): cooked keys, the main screen, the cursor;
// continued, the run takes it again and shows the whole frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/screen_buffer.h"
#include "machine/host/display.h"
#include "machine/host/host_break.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/terminal/term_caps.h"
#include "machine/terminal/term_graphics.h"
#include "machine/terminal/term_keys.h"
#include "machine/terminal/term_render.h"
#include "machine/terminal/term_tty.h"

namespace {

// A terminal takes a few MB/s: at most 30 refreshes a second.
const int64_t frame_period_ns = 1000000000 / 30;
// While a picture is computed the keyboard is polled 37,205 times: look at
// the terminal only this often, and show the progress now and then.
const int64_t poll_period_ns = 4 * ns_per_ms;
const int64_t progress_period_ns = 100 * ns_per_ms;
// An Esc with nothing after it within this time is the Esc key itself.
const int64_t lone_escape_ns = 30 * ns_per_ms;
const int64_t sequence_byte_ns = 100 * ns_per_ms;
const int64_t key_wait_ns = 100 * ns_per_ms;
// A paste's text arrives together; this long without a byte, it is over.
const int64_t paste_gap_ns = 500 * ns_per_ms;

struct Terminal {
    bool showing = false;
    TermColors colors = TermColors::cube256;
    TermCaps caps;
    TermLayout layout;
    std::vector<char> frame;
    bool blank_first = false;  // a new layout: the bars are to be cleared
    bool asked = false;        // the terminal was asked what it draws with
    bool pixels = false;       // images, not half blocks, at this size
    uint8_t registers[768] = {};
    // What the last refresh showed, to tell whether another is needed.
    uint8_t shown_pixels[screen_bytes] = {};
    uint8_t shown_registers[768] = {};
    int64_t last_frame_ns = 0;
    int64_t next_poll_ns = 0;
    // Bytes read but not yet decoded: only ever the rest of one sequence.
    uint8_t pending[longest_input_sequence] = {};
    unsigned pending_count = 0;
};

Terminal term;

// ---- output -----------------------------------------------------------------

void write_text(const std::string& text)
{
    write_terminal(text.data(), text.size());
}

void fit_to_terminal()
{
    int cols, rows;
    terminal_size(cols, rows);
    term.layout = plan_layout(cols, rows);
    term.frame.resize(frame_capacity(term.layout));
    term.blank_first = true;
    term.pixels = fit_pixels(cols, rows);
}

// The pace counts from the start of a refresh, so a slow terminal's write
// time is part of the period, not added to it.
void paint()
{
    term.last_frame_ns = now_ns();
    if (term.blank_first) {
        term.blank_first = false;
        write_text(blank_screen(term.colors));
    }
    if (term.pixels) {
        paint_pixels(host_screen(), term.registers);
    } else {
        size_t n = encode_frame(term.layout, host_screen(), term.registers, term.colors, term.frame.data());
        write_terminal(term.frame.data(), n);
    }
    std::memcpy(term.shown_pixels, host_screen(), sizeof term.shown_pixels);
    std::memcpy(term.shown_registers, term.registers, sizeof term.shown_registers);
}

// The program paints the screen between polls and loads (a picture being
// computed, or loaded from its file): show that too, at the same pace.
void paint_if_changed()
{
    if (now_ns() < term.last_frame_ns + frame_period_ns)
        return;
    if (std::memcmp(term.shown_pixels, host_screen(), sizeof term.shown_pixels) != 0 ||
        std::memcmp(term.shown_registers, term.registers, sizeof term.shown_registers) != 0)
        paint();
}

bool run_is_ending()
{
    return break_pending() || terminal_lost();
}

// The terminal as a run shows it: raw keys, the alternate screen, no
// cursor, pastes bracketed. Taken again while raw, the raw modes are set
// again (a continue after SIGSTOP finds the shell's).
void take_over_terminal()
{
    enter_raw_mode();
    write_text(term.caps.enter_screen + term.caps.hide_cursor + paste_brackets_on + pixel_modes_on());
}

// A frame cut short by a break may have left an update open and colors set.
void give_back_terminal()
{
    const TermCaps& caps = term.caps;
    std::string last = pixel_modes_off() + end_update + "\x1b[0m" + paste_brackets_off + caps.show_cursor +
                       (caps.leave_screen.empty() ? caps.clear_screen : caps.leave_screen);
    write_terminal_last(last.data(), last.size());
    leave_raw_mode();
}

// What the terminal's signals asked since the last look: a stop (the
// terminal is the shell's until the run continues), a continue, a resize.
// True when the whole frame is to be shown again.
bool answer_terminal_signals()
{
    bool stop = take_stop(), continued = take_continue(), resized = take_resize();
    if (stop) {
        give_back_terminal();
        stop_as_asked();
    }
    if (stop || continued)
        take_over_terminal();
    if (!stop && !continued && !resized)
        return false;
    fit_to_terminal();
    return true;
}

void wait_for_refresh_slot()
{
    int64_t slot = term.last_frame_ns + frame_period_ns;
    while (now_ns() < slot && !run_is_ending())
        sleep_until_ns(slot);  // a signal (a resize, a break) ends it early
}

// ---- input ------------------------------------------------------------------

bool read_pending_byte(int64_t timeout_ns)
{
    uint8_t byte;
    if (term.pending_count == longest_input_sequence || !terminal_readable(timeout_ns) || !read_terminal_byte(byte))
        return false;
    term.pending[term.pending_count++] = byte;
    return true;
}

// Bytes of one key, read one at a time so that the terminal keeps every
// key typed after it (they are the shell's once the run ends).
DecodedKey read_one_key()
{
    DecodedKey key = decode_input(term.pending, term.pending_count, false);
    while (key.used == 0) {
        int64_t wait = term.pending_count == 1 ? lone_escape_ns : sequence_byte_ns;
        bool more = read_pending_byte(wait);
        key = decode_input(term.pending, term.pending_count, !more);
    }
    term.pending_count -= key.used;
    std::memmove(term.pending, term.pending + key.used, term.pending_count);
    return key;
}

// All of a paste is the one key: its text is read and dropped, so that
// none of it is left for the shell once the run ends.
void skip_pasted_text()
{
    PasteEnd end;
    for (unsigned taken = 1; taken <= term.pending_count; ++taken) {
        if (paste_ends(end, term.pending[taken - 1])) {
            term.pending_count -= taken;
            std::memmove(term.pending, term.pending + taken, term.pending_count);
            return;
        }
    }
    term.pending_count = 0;
    int64_t deadline = now_ns() + paste_gap_ns;
    uint8_t byte;
    while (!terminal_lost() && !break_pending()) {
        if (terminal_readable(0) && read_terminal_byte(byte)) {
            if (paste_ends(end, byte))
                return;
            deadline = now_ns() + paste_gap_ns;
            continue;
        }
        int64_t now = now_ns();
        if (now >= deadline)
            return;
        terminal_readable(deadline - now);
    }
}

// Takes keys from the terminal until one is queued (a sequence that names
// no PC key is dropped whole) or no byte is waiting.
void collect_key()
{
    while (!key_queued() && !terminal_lost()) {
        if (term.pending_count == 0 && !read_pending_byte(0))
            return;
        DecodedKey key = read_one_key();
        if (key.paste)
            skip_pasted_text();
        if (key.count == 1)
            queue_key(key.codes[0]);
        else if (key.count == 2)
            queue_extended_key(key.codes[1]);
    }
}

void look_after_terminal()
{
    if (answer_terminal_signals())
        paint();
    collect_key();
}

// ---- the display --------------------------------------------------------------

TermColors announced_colors()
{
    const char* announced = std::getenv("COLORTERM");
    if (announced && (std::strstr(announced, "truecolor") || std::strstr(announced, "24bit")))
        return TermColors::truecolor;
    return TermColors::cube256;
}

bool probe(const char** missing)
{
    *missing = terminal_missing();
    if (*missing)
        return false;
    term.colors = announced_colors();
    term.caps = terminal_caps();
    if (!term.caps.places_cursor) {
        static char why[100];
        const char* name = std::getenv("TERM");
        std::snprintf(why, sizeof why, "the terminal (TERM=%.40s) cannot place its cursor", name ? name : "");
        *missing = why;
        return false;
    }
    fit_to_terminal();
    if (term.layout.picture.w > 0 && term.layout.picture.h > 0)
        return true;
    *missing = "the terminal is too small to draw in";
    return false;
}

void restore()
{
    if (!term.showing)
        return;
    term.showing = false;
    give_back_terminal();
}

void set_graphics_mode()
{
    if (!term.showing) {
        take_over_terminal();
        term.showing = true;
    }
    if (!term.asked) {
        term.asked = true;
        detect_graphics(term.pending, term.pending_count, longest_input_sequence);
    }
    clear_host_screen();
    std::memset(term.registers, 0, sizeof term.registers);
    fit_to_terminal();
    paint();
}

void set_text_mode()
{
    restore();
}

// Returns after the refresh that shows the new colors.
void load_color_registers(const uint8_t* rgb)
{
    std::memcpy(term.registers, rgb, sizeof term.registers);
    wait_for_refresh_slot();
    answer_terminal_signals();
    paint();
}

bool key_waiting()
{
    int64_t now = now_ns();
    if (now >= term.next_poll_ns) {
        term.next_poll_ns = now + poll_period_ns;
        look_after_terminal();
        if (now - term.last_frame_ns >= progress_period_ns)
            paint_if_changed();
    }
    return key_queued() || terminal_lost();
}

uint8_t read_key()
{
    for (;;) {
        look_after_terminal();
        if (key_queued())
            return take_key();
        if (terminal_lost())
            return break_key;  // nobody to type: end as a break would
        terminal_readable(key_wait_ns);
    }
}

// Sleeps to the deadline, taking a key that comes meanwhile.
void delay_ms(uint16_t ms)
{
    int64_t deadline = now_ns() + ms * ns_per_ms;
    paint_if_changed();
    for (;;) {
        look_after_terminal();
        int64_t now = now_ns();
        if (now >= deadline)
            return;
        if (key_queued() || terminal_lost())
            sleep_until_ns(deadline);
        else
            terminal_readable(deadline - now);
    }
}

}  // namespace

extern const Display terminal_display = {"terminal",  probe,    set_graphics_mode, set_text_mode, load_color_registers,
                                         key_waiting, read_key, delay_ms,          restore};
