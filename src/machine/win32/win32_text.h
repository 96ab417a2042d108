// win32_text.h - Windows' UTF-16 names and text as the program's UTF-8.
//
// A Windows name may hold a lone surrogate, which no UTF-8 can carry; it is
// written as the three bytes its code point would take (as WTF-8 does), so
// every name converts to UTF-8 and back unchanged.
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_TEXT_H
#define HUEWAVE_MACHINE_WIN32_WIN32_TEXT_H

#include <cstdint>

// Converts the NUL-ended wide into out (room bytes, NUL-ended). Returns the
// bytes written before the NUL, or -1 when out is too small.
int wide_to_utf8(const wchar_t* wide, char* out, int room);
// The reverse, room counted in wide characters. A malformed byte converts
// as itself, alone.
int utf8_to_wide(const char* text, wchar_t* out, int room);

// Feeds one UTF-16 unit (as WM_CHAR brings them); true with code_point set
// once a character is complete. A surrogate pair takes two calls.
bool take_utf16_unit(uint16_t unit, uint32_t* code_point);

// The terminal's text (lines of at most 79 characters) as a message box
// shows it, which wraps lines itself: each run of plain lines joined into
// one paragraph, blank lines kept between them, and each indented line (a
// row of a table) a line of its own, its indent dropped and its columns
// parted by a tab; no line break at the end. Returns the bytes written
// before the NUL, or -1 when out (room bytes) is too small.
int box_paragraphs(const char* text, char* out, int room);

#endif
