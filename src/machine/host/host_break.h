// host_break.h - a break from outside the program as a key.
//
// The host system implements it (machine/posix/: SIGINT, SIGTERM, SIGHUP,
// SIGQUIT).
// A terminating signal must not leave the display in graphics mode or an
// empty picture file behind. The handler only records the signal; every
// host display then reports a key waiting, and reads it as Ctrl-C (3), so
// the run ends down its ordinary path: the picture is saved, text mode is
// restored, the program returns. The handlers stay installed, so a second
// signal is the same break; the third ends the process at once.
#ifndef HUEWAVE_MACHINE_HOST_HOST_BREAK_H
#define HUEWAVE_MACHINE_HOST_HOST_BREAK_H

// Installs the handlers and forgets any breaks seen so far.
void install_break_handlers();
bool break_pending();
// Takes the break as a key: true once, then false until the next signal.
bool take_break();

const unsigned char break_key = 3;  // Ctrl-C

#endif
