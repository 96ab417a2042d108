// term_tty.h - the terminal device: standard input and output, its size,
// the raw keyboard mode, whole writes, and the signals a terminal sends.
//
// Once a write or a read finds the terminal gone (a closed SSH session),
// terminal_lost() stays true and further writes do nothing.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_TTY_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_TTY_H

#include <cstddef>
#include <cstdint>

// Standard input and output are both terminals.
bool terminal_attached();
// In cells; 80 x 24 when the terminal does not say.
void terminal_size(int& cols, int& rows);

// Keys one by one, unechoed, Ctrl-C as a byte; output as it was. The
// modes before are kept, and leave_raw_mode puts them back exactly.
// While raw, a resize is noted (take_resize) and SIGPIPE is ignored.
void enter_raw_mode();
void leave_raw_mode();
// True once after each SIGWINCH.
bool take_resize();

// Writes all n bytes (one call unless the terminal takes fewer).
void write_terminal(const char* data, size_t n);
// Waits up to timeout_ns (0: only looks) for a byte to read; a signal
// ends the wait early.
bool terminal_readable(int64_t timeout_ns);
// Reads one byte if one is there.
bool read_terminal_byte(uint8_t& byte);
bool terminal_lost();

#endif
