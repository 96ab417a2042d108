// win32_screen.h - the VGA's part on GDI, shared by every Windows program of
// huewave's (the window of huewave.exe, the screen saver's windows).
//
// The 320x200 screen is an 8-bit DIB whose colour table is the 256
// registers, drawn by StretchDIBits (COLORONCOLOR: nearest neighbour, no
// blending) at 4:3 in an area, black bars around it. The 70 Hz refresh is
// the host's (refresh_pacing.h) on QueryPerformanceCounter: waits sleep on
// a waitable timer in MsgWaitForMultipleObjectsEx, so any message wakes
// them, and the pacing pumps the message queue in every wait and key poll.
//
// This file gives the service load_color_registers, and the pacing of
// key_waiting, read_key and delay_ms (paced_services.h); a program gives the rest of the video (its
// windows) and the platform, and show_window_screen, the pacing's show.
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_SCREEN_H
#define HUEWAVE_MACHINE_WIN32_WIN32_SCREEN_H

#include <windows.h>

#include "machine/host/paced_services.h"

extern RefreshPacing screen_pacing;

// Once, at the start: the timer, the DIB, and the class of the windows
// the screen is shown in (each its own DC), with their procedure.
bool start_screen(const wchar_t* class_name, WNDPROC procedure);
// The return to text: nothing more shown; window (forgotten first, so
// nothing drawn while it goes reaches it) and its dc gone.
void close_screen_window(HWND& window, HDC& dc);
// The mode set: window closed, the screen's bytes 0, the registers black.
void begin_mode_set(HWND& window, HDC& dc);
// ... and the new window up, the cursor hidden over it and in front when
// it is a window of its own (not a child), the refreshes begun.
void end_mode_set(HWND window, HDC& dc, bool own_window);
// WM_PAINT of such a window: the screen shown.
void paint_screen(HWND window);
// The mode set: every register black.
void clear_registers();
// The screen at 4:3 in area of dc, black around it within area.
void draw_screen(HDC dc, const RECT& area);
// Minimised, or covered by other windows: nothing of window can be seen.
// (With the desktop composited, Windows 8 and later, a covered window still
// has its whole region; there only minimising shows.)
bool out_of_sight(HWND window, HDC dc);
// Every message waiting, handled now.
void pump_messages();

// The program's: draws the screen as the registers are now.
void show_window_screen();

#endif
