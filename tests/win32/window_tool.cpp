// What a test does to the windows of another program under Windows (or
// Wine), from outside it:
//
//     window_tool post TITLE MESSAGE WPARAM LPARAM
//         posts the message (numbers in decimal) to the top-level window
//         called TITLE
//     window_tool send TITLE MESSAGE WPARAM LPARAM
//         sends it, and returns once the window has handled it
//     window_tool move TITLE X Y WIDTH HEIGHT
//         moves and sizes the top-level window called TITLE, as another
//         program may
//     window_tool text TITLE
//         prints the text of each static control of the dialog called TITLE
//         (a message box), one control a line with its line breaks as \n,
//         then "fits" or "clipped" (whether all of it, in the system's
//         font for messages, a message box's, and wrapped at the control's
//         width, fits the control) and where the control is on the
//         screen: X Y WIDTH HEIGHT
//     window_tool mode WIDTH HEIGHT
//         changes the primary display's mode, as a game or a control panel
//         does, and prints the mode it has then
//
// Exit status 0, or 1 (said on standard output) when the window is not
// there or the call fails.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

HWND top_level(const wchar_t* title)
{
    HWND window = FindWindowW(nullptr, title);
    if (!window)
        std::printf("no window %ls\n", title);
    return window;
}

int post(bool wait, wchar_t** words)
{
    HWND window = top_level(words[0]);
    if (!window)
        return 1;
    UINT message = static_cast<UINT>(_wtoi(words[1]));
    WPARAM wparam = static_cast<WPARAM>(_wtoi64(words[2]));
    LPARAM lparam = static_cast<LPARAM>(_wtoi64(words[3]));
    DWORD_PTR result;
    bool done = wait ? SendMessageTimeoutW(window, message, wparam, lparam, SMTO_ABORTIFHUNG, 30000, &result) != 0
                     : PostMessageW(window, message, wparam, lparam) != 0;
    if (!done)
        std::printf("the message did not reach %ls\n", words[0]);
    return done ? 0 : 1;
}

int move(wchar_t** place)
{
    HWND window = top_level(place[0]);
    return window && SetWindowPos(window, nullptr, _wtoi(place[1]), _wtoi(place[2]), _wtoi(place[3]), _wtoi(place[4]),
                                  SWP_NOZORDER | SWP_NOACTIVATE)
               ? 0
               : 1;
}

// Whether text, in the font of messages and wrapped at control's width as
// a static control wraps it, fits its client area.
bool fits(HWND control, const wchar_t* text)
{
    RECT client;
    GetClientRect(control, &client);
    // A font is a process's own: the control's is measured as the one a
    // message box has, the system's font for messages.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed = {0, 0, client.right, 0};
    DrawTextW(dc, text, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    DeleteObject(font);
    return needed.right <= client.right && needed.bottom <= client.bottom;
}

BOOL CALLBACK print_static(HWND control, LPARAM)
{
    wchar_t name[32], text[4096];
    GetClassNameW(control, name, 32);
    if (lstrcmpiW(name, L"Static") != 0 || !GetWindowTextW(control, text, 4096))
        return TRUE;
    // \r\n as \n, and every \n written as the two characters \n.
    wchar_t line[8192];
    int n = 0;
    for (const wchar_t* p = text; *p && n < 8190; ++p) {
        if (*p == L'\r')
            continue;
        if (*p == L'\n') {
            line[n++] = L'\\';
            line[n++] = L'n';
        } else {
            line[n++] = *p;
        }
    }
    line[n] = L'\0';
    wchar_t plain[4096];
    int m = 0;
    for (const wchar_t* p = text; *p; ++p)
        if (*p != L'\r')
            plain[m++] = *p;
    plain[m] = L'\0';
    RECT at;
    GetWindowRect(control, &at);
    std::printf("%ls\n%s %ld %ld %ld %ld\n", line, fits(control, plain) ? "fits" : "clipped", at.left, at.top,
                at.right - at.left, at.bottom - at.top);
    return TRUE;
}

int text(const wchar_t* title)
{
    HWND window = top_level(title);
    if (!window)
        return 1;
    EnumChildWindows(window, print_static, 0);
    return 0;
}

int mode(const wchar_t* width, const wchar_t* height)
{
    DEVMODEW wanted = {};
    wanted.dmSize = sizeof wanted;
    wanted.dmPelsWidth = static_cast<DWORD>(_wtoi(width));
    wanted.dmPelsHeight = static_cast<DWORD>(_wtoi(height));
    wanted.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    LONG result = ChangeDisplaySettingsW(&wanted, 0);
    std::printf("%ldx%ld %s\n", static_cast<long>(GetSystemMetrics(SM_CXSCREEN)),
                static_cast<long>(GetSystemMetrics(SM_CYSCREEN)),
                result == DISP_CHANGE_SUCCESSFUL ? "changed" : "refused");
    return result == DISP_CHANGE_SUCCESSFUL ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 6 && (lstrcmpW(argv[1], L"post") == 0 || lstrcmpW(argv[1], L"send") == 0))
        return post(lstrcmpW(argv[1], L"send") == 0, argv + 2);
    if (argc == 7 && lstrcmpW(argv[1], L"move") == 0)
        return move(argv + 2);
    if (argc == 3 && lstrcmpW(argv[1], L"text") == 0)
        return text(argv[2]);
    if (argc == 4 && lstrcmpW(argv[1], L"mode") == 0)
        return mode(argv[2], argv[3]);
    std::printf(
        "usage: window_tool post|send TITLE MESSAGE WPARAM LPARAM | move TITLE X Y WIDTH HEIGHT | text TITLE |"
        " mode WIDTH HEIGHT\n");
    return 1;
}
