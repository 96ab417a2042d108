// win32_screen.cpp - the registers, the drawing and the pace on GDI.
#include "machine/win32/win32_screen.h"

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"
#include "machine/host/host_clock.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Draws the 8-bit host screen through GDI and supplies the pacing that waits and refreshes run on.
// start_screen comes first, since it makes the timer and fills the bitmap header; a mode set then
// goes through begin_mode_set and end_mode_set, with the new window made between them. Loading
// registers changes only the colour table and asks for a refresh, which reaches the window through
// the program's show_window_screen.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

HANDLE timer;

// The screen as a top-down 8-bit DIB; its colour table is the registers.
struct {
    // The colours must follow the header directly, because draw_screen passes the pair to GDI as
    // one BITMAPINFO.
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
} dib;

// Sleeps until the steady clock reaches deadline or a message arrives.
void sleep_until_message(int64_t deadline)
{
    int64_t now = now_ns();
    if (now >= deadline)
        return;
    LARGE_INTEGER due;
    // A negative due time counts from now. Adding 99 rounds up, so the timer is not set short of
    // the deadline: 250 ns left gives 349 / 100 = 3 units, or 300 ns.
    due.QuadPart = -((deadline - now + 99) / 100);  // relative, in 100 ns
    // MWMO_INPUTAVAILABLE also ends the wait for input that was seen earlier but is still queued,
    // which would otherwise not wake it.
    if (timer && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
        MsgWaitForMultipleObjectsEx(1, &timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    else
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>((deadline - now) / ns_per_ms + 1), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
}

}  // namespace

RefreshPacing screen_pacing = {pump_messages, sleep_until_message, show_window_screen, false, {}, 0};
RefreshPacing& services_pacing = screen_pacing;  // keys and delays: paced_services.cpp

bool start_screen(const wchar_t* class_name, WNDPROC procedure)
{
    timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer)  // before Windows 10 1803: a plain timer, at 1 ms steps
        timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    dib.header.biSize = sizeof dib.header;
    dib.header.biWidth = screen_width;
    dib.header.biHeight = -screen_height;  // top row first, as the screen is
    dib.header.biPlanes = 1;
    dib.header.biBitCount = 8;
    dib.header.biCompression = BI_RGB;
    dib.header.biClrUsed = 256;
    WNDCLASSW window_class = {};
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    return RegisterClassW(&window_class) != 0;
}

void close_screen_window(HWND& window, HDC& dc)
{
    stop_showing(screen_pacing);
    HWND closing = window;
    window = nullptr;
    if (closing) {
        ReleaseDC(closing, dc);
        DestroyWindow(closing);
    }
    dc = nullptr;
}

void begin_mode_set(HWND& window, HDC& dc)
{
    close_screen_window(window, dc);
    clear_host_screen();
    clear_registers();
}

void end_mode_set(HWND window, HDC& dc, bool own_window)
{
    dc = GetDC(window);
    if (own_window) {
        ShowCursor(FALSE);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
    }
    start_showing(screen_pacing);
}

void paint_screen(HWND window)
{
    PAINTSTRUCT paint;
    // This pair marks the window as painted; without it Windows would keep sending WM_PAINT. The
    // drawing comes afterwards and does not use paint's DC, so it is not clipped to the part that
    // needed repainting.
    BeginPaint(window, &paint);
    EndPaint(window, &paint);
    show_window_screen();
}

void clear_registers()
{
    for (RGBQUAD& color : dib.colors)
        color = RGBQUAD{};
}

void draw_screen(HDC dc, const RECT& area)
{
    int x = area.left, y = area.top, w = area.right - area.left, h = area.bottom - area.top;
    FitRect fit = fit_rect(w, h);
    fit.x += x;
    fit.y += y;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, fit.x, fit.y, fit.w, fit.h, 0, 0, screen_width, screen_height, host_screen(),
                  reinterpret_cast<const BITMAPINFO*>(&dib), DIB_RGB_COLORS, SRCCOPY);
    // The upper and lower bars take the full width and the side bars only the picture's height, so
    // none overlap. For a 1440x1080 picture centred in 1920x1080, the first two have height 0 and
    // the sides are 240 wide each.
    PatBlt(dc, x, y, w, fit.y - y, BLACKNESS);
    PatBlt(dc, x, fit.y + fit.h, w, y + h - fit.y - fit.h, BLACKNESS);
    PatBlt(dc, x, fit.y, fit.x - x, fit.h, BLACKNESS);
    PatBlt(dc, fit.x + fit.w, fit.y, x + w - fit.x - fit.w, fit.h, BLACKNESS);
}

bool out_of_sight(HWND window, HDC dc)
{
    RECT visible;
    return IsIconic(window) || GetClipBox(dc, &visible) == NULLREGION;
}

void pump_messages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// ---- the services -------------------------------------------------------

void load_color_registers(const uint8_t* rgb)
{
    // rgb holds 768 bytes, red first, while RGBQUAD starts with blue, hence the offsets 2, 1, 0.
    for (int i = 0; i < 256; ++i)
        dib.colors[i] = RGBQUAD{color_6to8(rgb[3 * i + 2]), color_6to8(rgb[3 * i + 1]), color_6to8(rgb[3 * i]), 0};
    show_at_next_refresh(screen_pacing);
}
