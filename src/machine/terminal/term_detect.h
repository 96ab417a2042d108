// term_detect.h - asking the terminal what it can draw, and what its
// answers say.
//
// The display writes graphics_queries once; its input (term_input.h) takes
// every answer into a TermAnswers until DA1, which every terminal gives
// and gives last, or the deadline. Then choose_graphics decides.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_DETECT_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_DETECT_H

#include <cstdint>

enum class TermGraphics : uint8_t { blocks, sixel, kitty };

struct TermAnswers {
    bool kitty_ok = false;          // the graphics query was answered OK
    bool da1 = false;               // the primary device attributes came
    bool da1_sixel = false;         // ... and list 4, sixel graphics
    bool tmux = false;              // the version answer names tmux
    int cell_w = 0, cell_h = 0;     // pixels of one cell; 0 = not told
    int color_registers = -1;       // sixel color registers; -1 = not told
    int color_registers_most = -1;  // the most it may be given; -1 = not told
    int sixel_max_w = 0, sixel_max_h = 0;
    int sixel_scrolling = 0;  // mode 80 before the run: 1 set, 2 reset, 0 not told
};

// The kitty graphics query, the cell size, the version, then DA1; and
// where that DA1 lists sixel, its registers now and at most, its largest
// image, the sixel display mode, then DA1.
extern const char graphics_queries[];
extern const char sixel_queries[];
// How long the start waits for the answers before it chooses.
const int64_t detection_timeout_ns = 500 * 1000000LL;

// What one whole answer says, taken into a: a control sequence in its
// 7-bit form (ESC [ ... final), or a string from its introducer (ESC P,
// ESC _, ...) to before its terminator.
enum class Answer : uint8_t { key, answer, da1 };  // key: no answer, a key's shape
Answer take_control_answer(const uint8_t* s, unsigned n, TermAnswers& a);
void take_string_answer(const uint8_t* s, unsigned n, TermAnswers& a);

// Whether the sixel questions are worth asking after the first answers.
bool sixel_worth_asking(const TermAnswers& a, const char* override_name);
// True when the terminal has fewer than 256 sixel color registers and
// may be given 256: the run sets them, and puts them back after.
bool registers_to_set(const TermAnswers& a);

// What to draw with: the override (HUEWAVE_TERM_GRAPHICS, may be null)
// first; then half blocks inside tmux or GNU screen, kitty if it said OK,
// sixel if DA1 lists it with 256 color registers (or none said, or as
// many to be had), else half blocks: 0 registers is no sixel.
TermGraphics choose_graphics(const TermAnswers& a, const char* override_name, bool in_multiplexer);
// The override alone: true with its choice if it names one.
bool graphics_override(const char* override_name, TermGraphics& choice);

#endif
