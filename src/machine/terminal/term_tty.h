// term_tty.h - the terminal device: standard input and output, its size,
// the raw keyboard mode, whole writes, and the signals a terminal sends.
//
// Once a write or a read finds the terminal gone (a closed SSH session),
// terminal_lost() stays true and further writes do nothing.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_TTY_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_TTY_H

#include <cstddef>
#include <cstdint>

// What keeps standard input and output from being a terminal to draw on,
// or nullptr when both are terminals.
const char* terminal_missing();
// In cells; 80 x 24 when the terminal does not say.
void terminal_size(int& cols, int& rows);

// Keys one by one, unechoed, Ctrl-C as a byte; output as it was. The
// modes before are kept, and leave_raw_mode puts them back exactly.
// While raw, SIGWINCH, SIGTSTP and SIGCONT are noted (take_resize,
// take_stop, take_continue) and SIGPIPE is ignored. Entered again while
// raw, the raw modes are set again (after a SIGCONT: someone may have
// changed them while the program was stopped).
void enter_raw_mode();
void leave_raw_mode();
// Each true once after its signal.
bool take_resize();
bool take_stop();
bool take_continue();
// Stops the process as SIGTSTP would have, once leave_raw_mode has put
// back its disposition; returns when the process is continued.
void stop_as_asked();

// Writes all n bytes (one call unless the terminal takes fewer). Once a
// break is pending nothing more is sent: a terminal that no longer reads
// must not hold up the end of the run.
void write_terminal(const char* data, size_t n);
// The last bytes of a run, putting the terminal back: written as above, but
// after a break only what the terminal takes within a moment.
void write_terminal_last(const char* data, size_t n);
// True when the latest write_terminal was cut short by a break.
bool terminal_output_cut();
// Puts bytes read from the terminal back into its input, for the shell,
// where the system allows it (the keys typed after the one that ended the
// run, read while waiting for the terminal's last answers).
void give_back_typed(const char* data, size_t n);
// Waits up to timeout_ns (0: only looks) for a byte to read; a signal
// ends the wait early.
bool terminal_readable(int64_t timeout_ns);
// Reads one byte if one is there.
bool read_terminal_byte(uint8_t& byte);
bool terminal_lost();

#endif
