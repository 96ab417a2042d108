// web_page.h - what the C++ side of the browser machine asks of the page.
//
// The calls are implemented in JavaScript (web_page.js). Those marked
// "waits" return to the browser's event loop while they wait (Asyncify
// unwinds the program's stack and rewinds it afterwards); the others return
// at once. Strings are UTF-8 in the program's memory.
#ifndef HUEWAVE_MACHINE_WEB_WEB_PAGE_H
#define HUEWAVE_MACHINE_WEB_WEB_PAGE_H

#include <cstdint>

extern "C" {
// Shows the black canvas (and nothing else).
void page_show_canvas();
// A new frame is latched (web_frame): the page draws it at the display's
// next refresh.
void page_frame_ready();
// Waits ms milliseconds.
void page_sleep(uint32_t ms);
// Hides the canvas and leaves full screen.
void page_hide_canvas();
// Where the system asks for reduced motion, asks the visitor whether a
// run that flickers may go on, and waits for the yes. Waits.
void page_ask_before_flicker();
// Where the system asks for reduced motion and the run is the one the page
// started as it loaded, shows the screen still with a Run control and
// waits for it (or for a key or a tap, which are queued). Waits.
void page_hold_still();
// True while the page cannot be seen (a tab behind, a minimised window):
// the browser then wakes its timers seldom and draws nothing.
bool page_hidden();
// The after-run screen for the picture file at path.
void page_show_after_run(const char* path);

// Picture files in the page's storage, by path. Each returns a handle
// (0 or more) or -1. Waits.
int32_t page_file_open(const char* path);
int32_t page_file_create(const char* path);
// Copies up to count bytes of an open file from its position; returns the
// number copied.
int32_t page_file_read(int32_t handle, uint8_t* to, int32_t count);
// Appends count bytes and stores the file; returns count once stored, -1 on
// failure (after which the file is never stored). Waits.
int32_t page_file_write(int32_t handle, const uint8_t* from, int32_t count);
// Forgets the handle; returns 0, or -1 for a file whose write failed.
int32_t page_file_close(int32_t handle);

// The browser's clock in whole seconds since 1970.
uint32_t page_calendar_seconds();
}

#endif
