// services.h - everything the program asks of the machine.
//
// The program's own code (driver, picture, palette) includes this header and
// nothing else of the platform. Each machine provides every call, one way
// or another: the DOS build, the browser and Windows directly; a POSIX host
// build through posix_entry/, which hands video, console and timer to
// the display chosen at start-up (a host Display: the SDL window or the
// terminal) while its system (posix/) does files and the clock; the tests'
// recording backend all of it itself. Grouped as the PC grouped them:
// video, console, timer, files, clock.
#ifndef HUEWAVE_MACHINE_SERVICES_H
#define HUEWAVE_MACHINE_SERVICES_H

#include <cstdint>

// ---- video --------------------------------------------------------------

// 320x200 in 256 colors; afterwards every byte of the screen is 0.
void set_graphics_mode();
// Back to 80x25 color text; the display is handed back to its owner.
void set_text_mode();

// The screen is 64,000 bytes, pixel (x, y) at offset y * 320 + x. It is
// reached only through these two calls: on the PC it is adapter memory.
uint8_t screen_read(uint16_t offset);
void screen_write(uint16_t offset, uint8_t value);

// Loads color registers 0..255 from 768 bytes (r, g, b per register).
// Each register keeps the low six bits of its byte.
void load_color_registers(const uint8_t* rgb);

// ---- console ------------------------------------------------------------

// True when a key is waiting; neither waits nor takes it.
bool key_waiting();
// Waits for a key and takes it: ASCII, or 0 followed by a scan code.
uint8_t read_key();

// ---- timer --------------------------------------------------------------

// Waits ms milliseconds; 0 returns at once.
void delay_ms(uint16_t ms);

// ---- files --------------------------------------------------------------

// A handle of an open file. A failed open or create yields no_file, and
// every transfer or close on no_file does nothing, so a failure can never
// send bytes to some other file or device.
typedef int16_t FileHandle;
const FileHandle no_file = -1;

// The error indicator: 0 when clear; a failing operation sets it non-zero,
// a succeeding one leaves it as it is.
void clear_file_error();
int16_t file_error();

// Opens an existing file for reading only.
FileHandle open_file_read(const char* path);
// Creates a new, empty file for reading and writing; fails if the name exists.
FileHandle create_file_new(const char* path);
// Reads up to count bytes from the file onto the screen from offset 0;
// returns the number read (fewer at the end of the file).
uint16_t read_file_to_screen(FileHandle file, uint16_t count);
// Writes the first count bytes of the screen to the file; returns the
// number written.
uint16_t write_screen_to_file(FileHandle file, uint16_t count);
void close_file(FileHandle file);

// ---- clock --------------------------------------------------------------

// Calendar time in whole seconds.
uint32_t calendar_seconds();

#endif
