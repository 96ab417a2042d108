// saver_window.cpp - the screen saver's windows and platform.
//
// Full screen (/s): one topmost popup over the virtual screen, every
// monitor, the picture at 4:3 on each, the cursor hidden. Any key, a click,
// the pointer moved more than a few pixels from where it was at the start,
// another program taken to the front, or the end of the session ends it.
// In the preview (/p HWND): a child of HWND at its size, ended when it is
// destroyed (the settings page closed or the saver changed) or gone with
// its process, even one that died; keys and the pointer are the settings
// page's. A change of the display's mode lays the window out again (over
// the whole new virtual screen, or the preview's size) and draws all of
// it. Each end is a key in the host's queue, which the run takes as any
// key; a kept picture file is saved whole first at the end of the session.
#include <windows.h>

#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/platform.h"
#include "machine/services.h"
#include "machine/win32/win32_files.h"
#include "machine/win32/win32_screen.h"
#include "machine/win32_saver/saver_command.h"

namespace {

const uint8_t end_key = 27;  // Esc
const wchar_t class_name[] = L"huewave screen saver";
// How far the pointer may drift (a desk knocked) before it ends the saver.
const int pointer_slack = 4;

HWND window;
HDC window_dc;
POINT pointer_at_start;

bool preview()
{
    return saver_command.mode == SaverMode::preview;
}

void end_saver()
{
    if (!key_queued())
        queue_key(end_key);
}

bool pointer_moved()
{
    POINT now;
    return GetCursorPos(&now) &&
           (abs(now.x - pointer_at_start.x) > pointer_slack || abs(now.y - pointer_at_start.y) > pointer_slack);
}

// Where the window goes: the whole virtual screen, or the preview's parent's
// client area.
RECT window_area()
{
    RECT area = {};
    if (preview()) {
        GetClientRect(saver_command.window, &area);
        return area;
    }
    area.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    area.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    area.right = area.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    area.bottom = area.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return area;
}

void lay_out_again(HWND hwnd)
{
    RECT area = window_area();
    SetWindowPos(hwnd, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

LRESULT CALLBACK saver_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (!preview())
            end_saver();
        return 0;
    case WM_MOUSEMOVE:
        if (!preview() && pointer_moved())
            end_saver();
        return 0;
    case WM_ACTIVATEAPP:
        if (!wparam && !preview())
            end_saver();
        break;
    case WM_SYSCOMMAND:
        if ((wparam & 0xFFF0) == SC_SCREENSAVE || (wparam & 0xFFF0) == SC_KEYMENU)
            return 0;  // no second saver, no menu
        break;
    case WM_SETCURSOR:
        if (!preview()) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_CLOSE: end_saver(); return 0;
    case WM_DESTROY:
        if (hwnd == window) {  // the preview's parent went, taking it along
            window = nullptr;
            end_saver();
        }
        return 0;
    case WM_QUERYENDSESSION:
        finish_new_files();
        end_saver();
        return TRUE;
    case WM_ENDSESSION:
        if (wparam) {
            finish_new_files();
            end_saver();
        }
        return 0;
    case WM_DISPLAYCHANGE: lay_out_again(hwnd); return 0;
    case WM_ERASEBKGND: return 1;  // every pixel is drawn by the show
    case WM_PAINT: paint_screen(hwnd); return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

BOOL CALLBACK draw_on_monitor(HMONITOR, HDC dc, LPRECT area, LPARAM)
{
    draw_screen(dc, *area);
    return TRUE;
}

void close_window()
{
    close_screen_window(window, window_dc);
}

}  // namespace

// Out of sight, nothing is drawn. A preview whose parent has gone without
// taking it along (its process died) ends.
void show_window_screen()
{
    if (window && preview() && !IsWindow(saver_command.window))
        end_saver();
    if (!window || out_of_sight(window, window_dc))
        return;
    RECT client;
    GetClientRect(window, &client);
    if (preview())
        draw_screen(window_dc, client);
    else  // each monitor's part of the window, in the window's coordinates
        EnumDisplayMonitors(window_dc, nullptr, draw_on_monitor, 0);
    GdiFlush();
}

PlatformStart start_platform(int&, char**&)
{
    return start_screen(class_name, saver_procedure) ? PlatformStart::run : PlatformStart::failed;
}

void finish_platform()
{
    close_window();
    pump_messages();
}

void set_graphics_mode()
{
    begin_mode_set(window, window_dc);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    RECT area = window_area();
    if (preview()) {
        window = CreateWindowExW(0, class_name, L"huewave", WS_CHILD | WS_VISIBLE, 0, 0, area.right, area.bottom,
                                 saver_command.window, nullptr, instance, nullptr);
    } else {
        GetCursorPos(&pointer_at_start);
        window = CreateWindowExW(WS_EX_TOPMOST, class_name, L"huewave", WS_POPUP, area.left, area.top,
                                 area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
    }
    if (!window)
        ExitProcess(0);  // nowhere to draw: the preview's parent has gone
    end_mode_set(window, window_dc, !preview());
}

void set_text_mode()
{
    close_window();
    if (!preview())
        ShowCursor(TRUE);
    pump_messages();
}
