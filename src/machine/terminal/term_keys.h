// term_keys.h - a terminal's key bytes as the PC console delivered them.
//
// Ordinary keys are one code (ASCII; Backspace 8, Ctrl+letter 1..26); the
// cursor, editing and function keys arrive as escape sequences and become
// 0 and the PC's scan code, with its Shift, Ctrl and Alt forms where the PC
// had them. The decoder is a pure function over the bytes read so far, so
// the display can read one byte at a time and stop at the end of one key.
#ifndef HUEWAVE_MACHINE_TERMINAL_TERM_KEYS_H
#define HUEWAVE_MACHINE_TERMINAL_TERM_KEYS_H

#include <cstdint>

struct DecodedKey {
    unsigned used;   // bytes taken; 0 = the bytes so far begin a longer sequence
    unsigned count;  // codes: 0 (not a PC key), 1 (ordinary) or 2 (0, scan code)
    uint8_t codes[2];
    bool paste = false;  // the start of a bracketed paste: one key, Shift+Insert
};

// The longest sequence taken; anything longer is dropped whole as unknown.
const unsigned longest_key_sequence = 32;

// Decodes the key at the start of bytes[0..n), n >= 1. While the bytes may
// still grow into a longer sequence it answers used = 0, unless at_end says
// no more bytes came in time: then it always decides (a lone Esc is 27).
DecodedKey decode_key(const uint8_t* bytes, unsigned n, bool at_end);

// The sequences that turn bracketed paste on and off: pasted text then
// comes between ESC [200~ and ESC [201~, and none of it is typed.
const char paste_brackets_on[] = "\x1b[?2004h";
const char paste_brackets_off[] = "\x1b[?2004l";

// Follows the pasted bytes after the start, one at a time; true at the
// last byte of the closing ESC [201~.
struct PasteEnd {
    unsigned matched = 0;
};
bool paste_ends(PasteEnd& end, uint8_t byte);

#endif
