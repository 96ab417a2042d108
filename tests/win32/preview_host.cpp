// A window for a screen saver's preview, as the settings page has one:
// preview_host X Y WIDTH HEIGHT makes a borderless window there, prints its
// handle (in decimal, as Windows passes it to /p) and keeps it until its
// standard input ends, then destroys it (and with it the saver's child).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

HWND host;

DWORD WINAPI wait_for_the_end(void*)
{
    char ignored[64];
    DWORD n;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), ignored, sizeof ignored, &n, nullptr) && n > 0) {
    }
    PostMessageW(host, WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CALLBACK host_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 5) {
        std::printf("usage: preview_host X Y WIDTH HEIGHT\n");
        return 100;
    }
    WNDCLASSW window_class = {};
    window_class.lpfnWndProc = host_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = L"preview host";
    RegisterClassW(&window_class);
    host = CreateWindowExW(0, L"preview host", L"preview host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, _wtoi(argv[1]),
                           _wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
    std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(host)));
    std::fflush(stdout);
    CreateThread(nullptr, 0, wait_for_the_end, nullptr, 0, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
    return 0;
}
