// win32_display.cpp - the Win32 window: mode 13h on GDI.
//
// The window plays the VGA's part, as the desktop window does on SDL.
// Graphics mode is a borderless popup over the primary monitor, the cursor
// hidden; the 320x200 screen is an 8-bit DIB whose colour table is the 256
// registers, drawn by one StretchDIBits per refresh (COLORONCOLOR: nearest
// neighbour, no blending) at 4:3, black bars around it. It keeps the VGA's
// 70 Hz refresh as every self-refreshing display does (refresh_pacing.h)
// on QueryPerformanceCounter (win32_clock.cpp). Waits sleep on a waitable
// timer in MsgWaitForMultipleObjectsEx, so any message wakes them, and the
// pacing pumps the message queue in every wait and every key poll.
//
// Keys, the window's close and the end of the session all become keys in
// the host's key queue. Alt and F10 are keys, never the system menu.
#include <windows.h>

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/host/refresh_pacing.h"
#include "machine/platform.h"
#include "machine/services.h"
#include "machine/win32/win32_files.h"
#include "machine/win32/win32_keys.h"
#include "machine/win32/win32_text.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// What closing the window or ending the session presses.
const uint8_t quit_key = 27;  // Esc
const wchar_t class_name[] = L"huewave";

HWND window;
HDC window_dc;
HANDLE timer;

// The screen as a top-down 8-bit DIB; its colour table is the registers.
struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
} dib;

// The character of a press that already yielded its code is not typed twice.
bool press_taken;

// ---- showing the screen --------------------------------------------------

void show_screen()
{
    if (!window)
        return;
    RECT client;
    GetClientRect(window, &client);
    int w = client.right, h = client.bottom;
    FitRect fit = fit_rect(w, h);
    StretchDIBits(window_dc, fit.x, fit.y, fit.w, fit.h, 0, 0, screen_width, screen_height, host_screen(),
                  reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY);
    PatBlt(window_dc, 0, 0, w, fit.y, BLACKNESS);
    PatBlt(window_dc, 0, fit.y + fit.h, w, h - fit.y - fit.h, BLACKNESS);
    PatBlt(window_dc, 0, fit.y, fit.x, fit.h, BLACKNESS);
    PatBlt(window_dc, fit.x + fit.w, fit.y, w - fit.x - fit.w, fit.h, BLACKNESS);
    GdiFlush();
}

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
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        show_screen();
        return 0;
    }
    case WM_SIZE: show_screen(); return 0;
    case WM_DISPLAYCHANGE: {  // the monitor's mode changed: cover it again
        RECT monitor = primary_monitor();
        SetWindowPos(hwnd, nullptr, monitor.left, monitor.top, monitor.right - monitor.left,
                     monitor.bottom - monitor.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void pump_messages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Sleeps until the steady clock reaches deadline or a message arrives.
void sleep_until_message(int64_t deadline)
{
    int64_t now = now_ns();
    if (now >= deadline)
        return;
    LARGE_INTEGER due;
    due.QuadPart = -((deadline - now + 99) / 100);  // relative, in 100 ns
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    else
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>((deadline - now) / ns_per_ms + 1), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
}

RefreshPacing pacing = {pump_messages, sleep_until_message, show_screen, false, {}, 0};

// Forgotten first, so nothing drawn while it goes reaches it.
void close_window()
{
    stop_showing(pacing);
    HWND closing = window;
    window = nullptr;
    if (closing) {
        ReleaseDC(closing, window_dc);
        DestroyWindow(closing);
    }
    window_dc = nullptr;
}

void fail(const wchar_t* what)
{
    MessageBoxW(nullptr, what, L"huewave", MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

}  // namespace

// ---- the platform --------------------------------------------------------

PlatformStart start_platform(int&, char**&)
{
    // Pixels of the monitor, not of a scaled desktop: the picture's own
    // nearest-neighbour scaling is the only one.
    SetProcessDPIAware();
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer)  // before Windows 10 1803: a plain timer, at 1 ms steps
        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    WNDCLASSW window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    if (!RegisterClassW(&window_class))
        fail(L"cannot register the window class");
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = screen_width;
    dib.header.biHeight = -screen_height;  // top row first, as the screen is
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 8;
    dib.header.biCompression = BI_RGB;
    dib.header.biClrUsed = 256;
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
    close_window();
    clear_host_screen();
    for (RGBQUAD& color : dib.colors)
        color = RGBQUAD{};  // the mode set leaves the registers black
    RECT monitor = primary_monitor();
    window = CreateWindowExW(WS_EX_APPWINDOW, class_name, L"huewave", WS_POPUP, monitor.left, monitor.top,
                             monitor.right - monitor.left, monitor.bottom - monitor.top, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (!window)
        fail(L"cannot open a window");
    window_dc = GetDC(window);
    SetStretchBltMode(window_dc, COLORONCOLOR);
    ShowCursor(FALSE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    start_showing(pacing);
}

void set_text_mode()
{
    close_window();
    ShowCursor(TRUE);
    pump_messages();  // lets the desktop hear of it now
}

void load_color_registers(const uint8_t* rgb)
{
    for (int i = 0; i < 256; ++i)
        dib.colors[i] = RGBQUAD{color_6to8(rgb[3 * i + 2]), color_6to8(rgb[3 * i + 1]), color_6to8(rgb[3 * i]), 0};
    show_at_next_refresh(pacing);
}

bool key_waiting()
{
    return paced_key_waiting(pacing);
}

uint8_t read_key()
{
    return paced_read_key(pacing);
}

void delay_ms(uint16_t ms)
{
    paced_delay_ms(pacing, ms);
}
