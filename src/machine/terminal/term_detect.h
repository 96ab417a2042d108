// term_detect.h - asking the terminal what it can draw, and keeping its
// answers away from the keys.
//
// The display writes graphics_queries once and feeds every byte it reads to
// a Detector until detection_over: the DA1 answer, which every terminal
// gives and gives last, or the deadline. What is no answer (keys typed
// meanwhile) is kept in typed[] for the key decoder. The Detector is a pure
// state machine, so that any split of the answers over reads parses alike.
//
// decode_input is decode_key for the rest of the run: an answer that comes
// after the deadline is dropped whole instead of reading as Esc or Alt-P.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_DETECT_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_DETECT_H

#include <cstdint>

#include "machine/terminal/term_keys.h"

enum class TermGraphics : uint8_t { blocks, sixel, kitty };

struct TermAnswers {
    bool kitty_ok = false;       // the graphics query was answered OK
    bool da1 = false;            // the primary device attributes came
    bool da1_sixel = false;      // ... and list 4, sixel graphics
    bool tmux = false;           // the version answer names tmux
    int cell_w = 0, cell_h = 0;  // pixels of one cell; 0 = not told
    int color_registers = 0;     // sixel color registers; 0 = not told
    int sixel_max_w = 0, sixel_max_h = 0;
    int sixel_scrolling = 0;  // mode 80 before the run: 1 set, 2 reset, 0 not told
};

// 256 sixel color registers asked for; the kitty graphics query, cell
// size, sixel registers and geometry, the sixel display mode, the version,
// then DA1.
extern const char graphics_queries[];

const int64_t detection_timeout_ns = 500 * 1000000LL;
const int64_t answer_grace_ns = 200 * 1000000LL;
const unsigned longest_answer = 128;  // kept of one answer; the rest is skipped
const unsigned typed_capacity = 32;

struct Detector {
    TermAnswers answers;
    int64_t deadline_ns = 0;
    bool finished = false;
    uint8_t seq[longest_answer] = {};  // the escape sequence being read
    unsigned seq_count = 0;
    bool seq_is_string = false;  // DCS, APC, OSC, PM, SOS: up to ST (or BEL)
    bool seq_overflow = false;
    bool string_escape = false;  // the string's last byte was ESC
    uint8_t typed[typed_capacity] = {};
    unsigned typed_count = 0;
};

void start_detection(Detector& d, int64_t now_ns);
// Takes one byte read from the terminal.
void detection_take(Detector& d, uint8_t byte);
// True once DA1 has come or the deadline passed (with a grace for an
// answer under way); a sequence left unfinished then is handed to typed[]
// (a lone Esc typed).
bool detection_over(Detector& d, int64_t now_ns);
// How long to wait for the next byte before detection_over says true.
int64_t detection_wait_ns(const Detector& d, int64_t now_ns);

// What to draw with: the override (HUEWAVE_TERM_GRAPHICS, may be null)
// first; then half blocks inside tmux, kitty if it said OK, sixel if DA1
// lists it with 256 color registers (or none said), else half blocks.
TermGraphics choose_graphics(const TermAnswers& a, const char* override_name, bool in_tmux);
// The override alone: true with its choice if it names one.
bool graphics_override(const char* override_name, TermGraphics& choice);

// decode_key, but a terminal's answer (a control sequence with a private
// marker, or a DCS/APC/OSC/PM/SOS string) is dropped whole.
DecodedKey decode_input(const uint8_t* bytes, unsigned n, bool at_end);
// The longest input decode_input takes whole.
const unsigned longest_input_sequence = 256;

#endif
