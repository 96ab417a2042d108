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
#include "machine/host/refresh_clock.h"
#include "machine/terminal/term_caps.h"
#include "machine/terminal/term_graphics.h"
#include "machine/terminal/term_input.h"
#include "machine/terminal/term_keys.h"
#include "machine/terminal/term_pacer.h"
#include "machine/terminal/term_render.h"
#include "machine/terminal/term_tty.h"

namespace {

// A terminal takes a few MB/s: at most 30 refreshes a second.
const int64_t frame_period_ns = 1000000000 / 30;
// While a picture is computed the keyboard is polled 37,205 times: look at
// the terminal only this often, and show the progress now and then.
const int64_t poll_period_ns = 4 * ns_per_ms;
const int64_t progress_period_ns = 100 * ns_per_ms;
const int64_t key_wait_ns = 100 * ns_per_ms;
// A paste's text arrives together; this long without a byte, it is over.
const int64_t paste_gap_ns = 500 * ns_per_ms;

// How long a frame may take to cross the link: a key typed as it begins
// to arrive gives the terminal back once it has arrived, so within 2.5 s
// of a sixel frame and 1 s of the others, with room to spare.
const int64_t sixel_budget_ns = 2100 * ns_per_ms;
const int64_t frame_budget_ns = 700 * ns_per_ms;

// Asks DA1 after each frame: its answer comes once the terminal has taken
// the frame (term_pacer.h).
const char frame_question[] = "\x1b[c";

// A form a frame may take: an image (a sixel one at eighths / 8 of its
// largest size), or half blocks in colors.
struct FrameForm {
    bool pixels;
    int eighths;
    TermColors colors;
};

struct Terminal {
    bool showing = false;
    TermColors colors = TermColors::cube256;
    bool whole_cells = false;  // no UTF-8 or no colors: one pixel row a cell
    TermCaps caps;
    TermLayout layout;
    std::vector<char> frame;
    bool blank_first = false;  // a new layout: the bars are to be cleared
    bool asked = false;        // the terminal was asked what it draws with
    bool pixels = false;       // images, not half blocks, at this size
    // The forms frames may take, largest first; which the last one took.
    FrameForm forms[most_pacer_forms] = {};
    unsigned shown_form = most_pacer_forms;
    int pixel_eighths = 8;
    bool whole_frame_due = false;  // a resize or a continue: everything again
    bool frame_open = false;       // a frame's write was cut short
    uint8_t registers[768] = {};
    // What the last refresh showed, to tell whether another is needed.
    uint8_t shown_pixels[screen_bytes] = {};
    uint8_t shown_registers[768] = {};
    RefreshClock refreshes{};
    int64_t next_poll_ns = 0;
    LinkPacer link;
    TermInput input;
    unsigned answers_noted = 0;  // of input.da1_answers
};

Terminal term;

// ---- input ------------------------------------------------------------------

// All of a paste is the one key: its text is read and dropped, so that
// none of it is left for the shell once the run ends.
void skip_pasted_text()
{
    PasteEnd end;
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

void queue_decoded(const DecodedKey* keys, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        if (keys[i].paste)
            skip_pasted_text();
        if (keys[i].count == 1)
            queue_key(keys[i].codes[0]);
        else if (keys[i].count == 2)
            queue_extended_key(keys[i].codes[1]);
    }
}

// Each DA1 answer says that the oldest of what is on its way has arrived;
// answers given up for lost take it all with them.
void note_answers(int64_t now)
{
    for (; term.answers_noted != term.input.da1_answers; ++term.answers_noted)
        pacer_answered(term.link, term.input.answered_ns);
    if (pacer_waiting(term.link, now) && !answers_due(term.input, now))
        pacer_lost(term.link, now);
}

// Takes what the terminal sent, a byte at a time, until a key is queued
// or nothing more is there: the bytes after a key stay in the terminal,
// the shell's once the run ends. Answers are taken on the way.
void read_input()
{
    DecodedKey keys[2];
    uint8_t byte;
    while (!key_queued() && !terminal_lost()) {
        int64_t now = now_ns();
        unsigned n = input_idle(term.input, now, keys);
        if (n == 0 && terminal_readable(0) && read_terminal_byte(byte))
            n = input_byte(term.input, byte, now, keys);
        else if (n == 0 && input_wait_ns(term.input, now) != 0)
            break;
        queue_decoded(keys, n);
        note_answers(now);
    }
}

// How long to wait for the terminal at most, so that what waits in the
// input is decided in time.
int64_t input_patience(int64_t wait)
{
    int64_t decide = input_wait_ns(term.input, now_ns());
    return decide >= 0 && decide < wait ? decide : wait;
}

// Whatever is left to come of the answers when the terminal is given back
// (the frame's question, the start's) is read here, not by the shell. Keys
// typed meanwhile are put back in the terminal's input, where the system
// allows it, in the order they came.
void settle_answers()
{
    if (!answers_due(term.input, now_ns()) && term.input.count == 0)
        return;  // nothing to come: the keys typed ahead are not touched
    int64_t deadline = now_ns() + pacer_settle_ns(term.link);
    std::string typed, segment;
    // One byte (waiting up to wait for it) or one decision; false if none.
    auto take_one = [&](int64_t wait) {
        DecodedKey keys[2];
        uint8_t byte;
        unsigned n = input_idle(term.input, now_ns(), keys);
        bool got = false;
        if (n == 0 && terminal_readable(input_patience(wait)) && read_terminal_byte(byte)) {
            segment += static_cast<char>(byte);
            n = input_byte(term.input, byte, now_ns(), keys);
            got = true;
        }
        if (n > 0)
            typed += segment;  // a key's bytes
        if (n > 0 || term.input.count == 0)
            segment.clear();  // else an answer's, or nothing
        return got || n > 0;
    };
    for (int64_t now = now_ns(); !terminal_lost() && now < deadline; now = now_ns()) {
        if (!answers_due(term.input, now) && term.input.count == 0)
            break;
        take_one(deadline - now);
    }
    // What came after them, read too, so that the order stays as typed.
    while (!terminal_lost() && typed.size() < 4096 && take_one(0)) {
    }
    if (term.input.count > 0 && term.input.seq[0] != 0x1b)
        typed += segment;  // a character under way
    term.input.count = 0;
    give_back_typed(typed.data(), typed.size());
}

// ---- output -----------------------------------------------------------------

void write_text(const std::string& text)
{
    write_terminal(text.data(), text.size());
}

void fit_to_terminal()
{
    int cols, rows;
    terminal_size(cols, rows);
    int cell_w, cell_h;
    cell_size(cols, rows, cell_w, cell_h);
    term.layout = plan_layout(cols, rows, term.whole_cells, cell_w, cell_h);
    term.frame.resize(frame_capacity(term.layout) + sizeof frame_question);
    term.blank_first = true;
    term.pixels = fit_pixels(cols, rows, term.pixel_eighths);
}

// The ladder of forms for what the terminal draws with: its images (sixel
// ones smaller and smaller), then its half blocks, 24-bit then 256 colors.
void plan_forms(TermGraphics graphics)
{
    PacerForm paced[most_pacer_forms];
    unsigned n = 0;
    auto add = [&](FrameForm form, int64_t budget, uint32_t weight, uint8_t family) {
        term.forms[n] = form;
        paced[n++] = {budget, weight, family};
    };
    // A sixel image's bytes grow with its bands, times its colors' runs and
    // its width: about eighths * (eighths + 8).
    if (graphics == TermGraphics::sixel)
        for (int eighths : {8, 6, 5, 4, 3})
            add({true, eighths, term.colors}, sixel_budget_ns, static_cast<uint32_t>(eighths * (eighths + 8)), 0);
    else if (graphics == TermGraphics::kitty)
        add({true, 8, term.colors}, frame_budget_ns, 1, 0);
    // A frame in 24-bit colors is about three and a half times one in 256.
    if (term.colors == TermColors::truecolor)
        add({false, 8, TermColors::truecolor}, frame_budget_ns, 7, 1);
    bool cube = term.colors == TermColors::truecolor || term.colors == TermColors::cube256;
    add({false, 8, cube ? TermColors::cube256 : term.colors}, frame_budget_ns, 2, 1);
    pacer_forms(term.link, paced, n);
    term.shown_form = most_pacer_forms;
}

// Frames from now on in form f: a new form is a new layout, cleared first;
// half blocks once are half blocks for the rest of the run.
void take_form(unsigned f)
{
    if (f == term.shown_form)
        return;
    term.shown_form = f;
    const FrameForm& form = term.forms[f];
    if (!form.pixels)
        give_up_pixels();
    term.pixel_eighths = form.eighths;
    fit_to_terminal();
}

// The colors of the half blocks, or of the bars around an image.
TermColors frame_colors()
{
    return term.shown_form < most_pacer_forms ? term.forms[term.shown_form].colors : term.colors;
}

struct MadeFrame {
    const char* data;
    size_t frame_bytes;  // the frame's, without the question
    size_t bytes;
};

// Makes the frame in the pacer's form, smaller until the link takes it in
// time, with the question after it if ask. A terminal that answers no
// question never tells how fast its link is: its frames keep the largest
// form, paced by the period alone.
MadeFrame make_frame(int64_t now, bool ask)
{
    const size_t question = ask ? sizeof frame_question - 1 : 0;
    for (;;) {
        take_form(pacer_form(term.link, now));
        MadeFrame made;
        if (term.pixels) {
            std::string& out = pixel_frame(host_screen(), term.registers);
            made.frame_bytes = out.size();
            out.append(frame_question, question);
            made.data = out.data();
        } else {
            made.frame_bytes =
                encode_frame(term.layout, host_screen(), term.registers, frame_colors(), term.frame.data());
            std::memcpy(term.frame.data() + made.frame_bytes, frame_question, question);
            made.data = term.frame.data();
        }
        made.bytes = made.frame_bytes + question;
        if (!ask || pacer_fits(term.link, now, made.frame_bytes))
            return made;
    }
}

// The pace counts from the start of a refresh, so a slow terminal's write
// time is part of the period, not added to it. Where the terminal answers
// DA1, the frame ends with the question.
void paint()
{
    int64_t now = now_ns();
    term.whole_frame_due = false;
    bool ask = term.input.answers.da1;
    MadeFrame made = make_frame(now, ask);
    if (term.blank_first) {
        term.blank_first = false;
        write_text(blank_screen(frame_colors()));
    }
    term.frame_open = true;
    write_terminal(made.data, made.bytes);
    term.frame_open = terminal_output_cut();
    if (ask)
        input_asked(term.input, now);
    pacer_sent(term.link, now, made.frame_bytes, ask);
    std::memcpy(term.shown_pixels, host_screen(), sizeof term.shown_pixels);
    std::memcpy(term.shown_registers, term.registers, sizeof term.shown_registers);
}

// A frame when one is due and the terminal has taken the last: the newest
// colors, and what the program painted meanwhile (a picture being computed
// or loaded).
void paint_if_changed(int64_t period)
{
    if (!pacer_may_send(term.link, now_ns(), period))
        return;
    if (term.whole_frame_due || std::memcmp(term.shown_pixels, host_screen(), sizeof term.shown_pixels) != 0 ||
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

// A frame cut short by a break may have left a string and an update open
// and colors set; then the answers still to come are read.
void give_back_terminal()
{
    const TermCaps& caps = term.caps;
    bool answered;
    std::string last = pixel_modes_off(term.frame_open, answered);
    last += (term.frame_open ? end_update : "") + std::string("\x1b[0m") + paste_brackets_off + caps.show_cursor +
            (caps.leave_screen.empty() ? caps.clear_screen : caps.leave_screen);
    bool ask = answered && term.input.answers.da1;
    if (ask)
        last += frame_question;  // its answer comes after theirs
    write_terminal_last(last.data(), last.size());
    if (ask)
        input_asked(term.input, now_ns());
    term.frame_open = false;
    settle_answers();
    // A stop is no slow link: the frames and answers after it start afresh.
    pacer_given_back(term.link);
    term.answers_noted = term.input.da1_answers;
    leave_raw_mode();
}

// What the terminal's signals asked since the last look: a stop (the
// terminal is the shell's until the run continues), a continue, a resize.
void answer_terminal_signals()
{
    bool stop = take_stop(), continued = take_continue(), resized = take_resize();
    if (stop) {
        give_back_terminal();
        stop_as_asked();
    }
    if (stop || continued)
        take_over_terminal();
    if (stop || continued || resized) {
        fit_to_terminal();
        term.whole_frame_due = true;
    }
}

void look_after_terminal()
{
    answer_terminal_signals();
    read_input();
}

// Until deadline: keys and answers read as they come, frames sent as the
// pace and the terminal allow; a signal (a resize, a break) wakes it.
void serve_until(int64_t deadline)
{
    for (;;) {
        look_after_terminal();
        paint_if_changed(frame_period_ns);
        int64_t now = now_ns();
        if (now >= deadline || key_queued() || run_is_ending())
            return;
        int64_t wait = deadline - now;
        int64_t slot = pacer_wait_ns(term.link, now, frame_period_ns);
        if (slot > 0 && slot < wait)
            wait = slot;
        terminal_readable(input_patience(wait));
    }
}

// ---- the display --------------------------------------------------------------

bool probe(const char** missing)
{
    *missing = terminal_missing();
    if (*missing)
        return false;
    term.caps = terminal_caps();
    term.colors = choose_colors(term.caps.colors, std::getenv("COLORTERM"), multiplexer());
    term.whole_cells = term.colors == TermColors::mono || !locale_is_utf8();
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

// Once, as the run takes the terminal: what it draws with, unless that is
// plain, and then what its sixel can do where it has sixel; either way a
// DA1, whose answer says that the frames can be paced by their own.
TermGraphics ask_terminal()
{
    const char* override_name = std::getenv("HUEWAVE_TERM_GRAPHICS");
    bool graphics = graphics_worth_asking();
    const char* questions = graphics ? graphics_queries : frame_question;
    for (int batch = 0; batch < 2; ++batch) {
        write_text(questions);
        int64_t start = now_ns();
        input_asked(term.input, start);
        pacer_asked(term.link, start, detection_timeout_ns);  // its round trip: the link's delay
        if (!graphics)
            return TermGraphics::blocks;
        int64_t deadline = start + detection_timeout_ns;
        for (;;) {
            read_input();
            int64_t now = now_ns();
            if (!answers_due(term.input, now) || now >= deadline || key_queued() || run_is_ending())
                break;
            terminal_readable(input_patience(deadline - now));
        }
        if (answers_due(term.input, now_ns()) || !sixel_worth_asking(term.input.answers, override_name))
            break;
        questions = sixel_queries;
    }
    return choose_pixel_path(term.input.answers);
}

void set_graphics_mode()
{
    if (!term.showing) {
        take_over_terminal();
        term.showing = true;
    }
    if (!term.asked) {
        term.asked = true;
        plan_forms(ask_terminal());
    }
    clear_host_screen();
    std::memset(term.registers, 0, sizeof term.registers);
    fit_to_terminal();
    term.whole_frame_due = true;
    paint_if_changed(0);  // at once, unless the start's answers are still to come
    start_refreshes(term.refreshes, now_ns());
}

void set_text_mode()
{
    restore();
}

// Returns at the 70 Hz refresh after the call, as the VGA did; the colors
// go out with the next frame the terminal has room for.
void load_color_registers(const uint8_t* rgb)
{
    std::memcpy(term.registers, rgb, sizeof term.registers);
    serve_until(next_refresh(term.refreshes, now_ns()));
}

bool key_waiting()
{
    int64_t now = now_ns();
    if (now >= term.next_poll_ns) {
        term.next_poll_ns = now + poll_period_ns;
        look_after_terminal();
        paint_if_changed(progress_period_ns);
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
        terminal_readable(input_patience(key_wait_ns));
    }
}

// Sleeps to the deadline, taking a key that comes meanwhile.
void delay_ms(uint16_t ms)
{
    serve_until(now_ns() + ms * ns_per_ms);
}

}  // namespace

extern const Display terminal_display = {"terminal",  probe,    set_graphics_mode, set_text_mode, load_color_registers,
                                         key_waiting, read_key, delay_ms,          restore};
