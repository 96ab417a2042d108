// term_input.h - everything the terminal sends, one byte at a time: the
// keys, and the terminal's answers to what the display asked, which are
// never keys.
//
// An answer is a string (DCS, APC, OSC, PM, SOS up to its terminator, in
// 7-bit or 8-bit form, whatever it holds, paste markers too) or a control
// sequence that names no key (a private marker, an intermediate, a final
// byte no key ends in). It is consumed whole, however the bytes are split
// and paused: while a question is due (asked, its DA1 not yet answered),
// and whenever the bytes so far can only be an answer, an unfinished
// sequence waits for its end up to answer_gap_ns after its last byte, and
// is then dropped whole. Otherwise the key decoder's short waits decide (a
// lone Esc is the Esc key after lone_escape_ns).
//
// A pure state machine over bytes and the times they came, so that any
// split and any pause can be tried in a test.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_INPUT_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_INPUT_H

#include <cstdint>

#include "machine/terminal/term_detect.h"
#include "machine/terminal/term_keys.h"

const int64_t lone_escape_ns = 30 * 1000000LL;
const int64_t sequence_byte_ns = 100 * 1000000LL;
const int64_t answer_gap_ns = 2000 * 1000000LL;
// A question not answered in this long is taken as lost.
const int64_t question_patience_ns = 5000 * 1000000LL;
// Kept of one sequence; an answer longer than this is skipped to its end.
const unsigned longest_input_sequence = 128;

struct TermInput {
    TermAnswers answers;
    unsigned questions_due = 0;  // DA1 asked and not yet answered
    int64_t asked_ns = 0;        // when the latest of them was asked
    int64_t answered_ns = 0;     // when the latest DA1 answer came
    unsigned da1_answers = 0;    // how many have come
    // The sequence being read: its bytes (8-bit introducers kept as sent).
    uint8_t seq[longest_input_sequence] = {};
    unsigned count = 0;
    bool overflow = false;  // too long: the rest is skipped, nothing kept
    bool string_escape = false;
    uint8_t utf8_due = 0;  // a string's text: bytes still due of a character
    int64_t last_byte_ns = 0;
};

// A DA1 question (which closes every batch of questions) was just sent.
void input_asked(TermInput& in, int64_t now_ns);
// True while an answer to a question sent is still to come.
bool answers_due(TermInput& in, int64_t now_ns);

// One byte read from the terminal; returns how many keys it completed
// (0 to 2) into keys[].
unsigned input_byte(TermInput& in, uint8_t byte, int64_t now_ns, DecodedKey keys[2]);
// No byte came: decides what waits once its time is up; returns the keys.
unsigned input_idle(TermInput& in, int64_t now_ns, DecodedKey keys[2]);
// How long from now until input_idle decides something; -1: nothing waits.
int64_t input_wait_ns(const TermInput& in, int64_t now_ns);

#endif
