// win32_display.cpp - the window of huewave.exe: mode 13h on GDI.
//
// The window plays the VGA's part, as the desktop window does on SDL
// (win32_screen.h draws and paces it). Graphics mode is a borderless popup
// over the primary monitor, the cursor hidden, that may be minimised (the
// taskbar, Windows+M); minimised or covered it draws nothing, while the
// registers go on changing at the refreshes, so the picture comes back as
// time has turned it.
//
// Keys, a click, a touch or a pen's tap (the cursor is hidden, and a tablet
// may have no keyboard), the window's close and the end of the session all
// become keys in the host's key queue; the wheel and the pointer's motion
// do not. Alt and F10 are keys, never the system menu. A change of the
// display's mode lays the window out over the primary monitor again and
// draws all of it.
//
// /?, -?, --help or --version alone is answered in a box sized to its text
// (a window program has no console to print to), and nothing else happens.
#include <windows.h>

#include "common/screen_buffer.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/host/usage.h"
#include "machine/platform.h"
#include "machine/services.h"
#include "machine/win32/win32_files.h"
#include "machine/win32/win32_keys.h"
#include "machine/win32/win32_picture_home.h"
#include "machine/win32/win32_screen.h"
#include "machine/win32/win32_text.h"
#include "machine/win32/win32_text_box.h"

namespace {

// What closing the window, ending the session or a click presses.
const uint8_t quit_key = 27;  // Esc

#ifndef WM_POINTERDOWN
#define WM_POINTERDOWN 0x0246
#endif
const wchar_t class_name[] = L"huewave";

HWND window;
HDC window_dc;
// The character of a press that already yielded its code is not typed twice.
bool press_taken;

// ---- messages ------------------------------------------------------------

void take_key_press(WPARAM virtual_key, LPARAM info)
{
    HostKey key = host_key_for_virtual_key(static_cast<unsigned>(virtual_key), (info >> 24) & 1);
    PcCode code = pc_code_for_key(key, held_modifiers());
    queue_pc_code(code);
    press_taken = code != pc_nothing;
}

void take_character(WPARAM unit)
{
    uint32_t code_point;
    if (!press_taken && take_utf16_unit(static_cast<uint16_t>(unit), &code_point))
        queue_pc_code(pc_code_for_char(code_point));
}

// Windows may end the process as soon as the answer is given, so the
// picture file is made whole first.
void end_of_session()
{
    finish_new_files();
    queue_key(quit_key);
}

RECT primary_monitor()
{
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    RECT whole = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    return monitor && GetMonitorInfoW(monitor, &info) ? info.rcMonitor : whole;
}

// The primary monitor's new mode, width by height (the message's own
// figures: the monitor's may not be current yet), covered again, and all
// of it drawn now rather than the part the old mode had.
void cover_primary_monitor(HWND hwnd, int width, int height)
{
    RECT monitor = primary_monitor();
    if (width <= 0 || height <= 0) {
        width = monitor.right - monitor.left;
        height = monitor.bottom - monitor.top;
    }
    SetWindowPos(hwnd, nullptr, monitor.left, monitor.top, width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS | SWP_FRAMECHANGED);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: take_key_press(wparam, lparam); return 0;
    case WM_CHAR:
    case WM_SYSCHAR: take_character(wparam); return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP: return 0;  // left to Windows, Alt or F10 would open the system menu
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_KEYMENU || (wparam & 0xFFF0) == SC_SCREENSAVE)
            return 0;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
    case WM_POINTERDOWN:  // touch and pen, before Windows makes clicks of them
        queue_key(quit_key);
        return 0;
    case WM_CLOSE: queue_key(quit_key); return 0;
    case WM_QUERYENDSESSION: end_of_session(); return TRUE;
    case WM_ENDSESSION:
        if (wparam)
            end_of_session();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lparam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_ERASEBKGND: return 1;  // every pixel is drawn by show_screen
    case WM_PAINT: paint_screen(hwnd); return 0;
    case WM_SIZE: show_window_screen(); return 0;
    case WM_DISPLAYCHANGE: cover_primary_monitor(hwnd, LOWORD(lparam), HIWORD(lparam)); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void close_window()
{
    close_screen_window(window, window_dc);
}

void fail(const wchar_t* what)
{
    MessageBoxW(nullptr, what, L"huewave", MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

// Byte for byte (lstrcmp sorts words: it weighs hyphens lightly).
bool same(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// A command line that asks only for the usage or the version, answered.
bool answered(int argc, char** argv)
{
    if (argc != 2)
        return false;
    const char* word = argv[1];
    bool help = same(word, "/?") || same(word, "-?") || same(word, "--help");
    if (!help && !same(word, "--version"))
        return false;
    static char paragraphs[sizeof usage_text];
    static wchar_t text[sizeof usage_text];
    if (box_paragraphs(help ? usage_text : version_text, paragraphs, sizeof paragraphs) < 0)
        return false;
    utf8_to_wide(paragraphs, text, sizeof usage_text);
    show_text_box(L"huewave", text);
    return true;
}

}  // namespace

// ---- the screen and the platform ----------------------------------------

// Out of sight, nothing is drawn.
void show_window_screen()
{
    if (!window || out_of_sight(window, window_dc))
        return;
    RECT client;
    GetClientRect(window, &client);
    draw_screen(window_dc, client);
    GdiFlush();
}

PlatformStart start_platform(int& argc, char**& argv)
{
    if (answered(argc, argv))
        return PlatformStart::done;
    argv = picture_home_command_line(argc, argv);
    if (!start_screen(class_name, window_procedure))
        fail(L"cannot register the window class");
    return PlatformStart::run;
}

void finish_platform()
{
    close_window();
    pump_messages();
}

// ---- the display's services ---------------------------------------------

void set_graphics_mode()
{
    begin_mode_set(window, window_dc);
    RECT monitor = primary_monitor();
    window = CreateWindowExW(WS_EX_APPWINDOW, class_name, L"huewave", WS_POPUP | WS_MINIMIZEBOX, monitor.left,
                             monitor.top, monitor.right - monitor.left, monitor.bottom - monitor.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (!window)
        fail(L"cannot open a window");
    end_mode_set(window, window_dc, true);
}

void set_text_mode()
{
    close_window();
    ShowCursor(TRUE);
    pump_messages();  // lets the desktop hear of it now
}
