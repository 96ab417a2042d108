// win32_text_box.cpp - the box: a dialog from a template made here, laid
// out at its start from the measured text.
#include "machine/win32/win32_text_box.h"

#include <windows.h>

namespace {

// Shows a modal box with an icon, a text and an OK button. show_text_box writes a dialog template
// into memory with placeholder sizes and runs it; as the dialog starts, box_procedure sets the
// text, and lay_out measures it and places the controls and the dialog in pixels. The Box on
// show_text_box's stack carries text and font across, and stays valid because the dialog call
// returns only once the dialog has ended.
const int text_id = 100, icon_id = 101;

struct Box {
    const wchar_t* text;
    HFONT font;
};

// Appends to the template at *at: a WORD, a string, or DWORD alignment.
void put_word(WORD*& at, WORD w)
{
    *at++ = w;
}
void put_string(WORD*& at, const wchar_t* s)
{
    // The test comes after the copy, so the NUL is written too and an empty string still takes one
    // word.
    do
        *at++ = static_cast<WORD>(*s);
    while (*s++);
}
void align(WORD*& at, const WORD* start)
{
    // Counted in words from the template's start, an odd offset needs one word of padding: 17
    // becomes 18. This holds only while the start itself is DWORD-aligned.
    if ((at - start) % 2)
        *at++ = 0;
}

void put_item(WORD*& at, const WORD* start, DWORD style, WORD id, WORD class_atom, const wchar_t* text)
{
    align(at, start);
    DLGITEMTEMPLATE item = {};
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.id = id;
    item.cx = item.cy = 1;  // laid out at the start
    CopyMemory(at, &item, sizeof item);
    at += sizeof item / sizeof(WORD);
    // 0xFFFF says that a predefined class's number follows in place of a class name.
    put_word(at, 0xFFFF);
    put_word(at, class_atom);
    put_string(at, text);
    put_word(at, 0);  // no creation data
}

void place(HWND dialog, int id, int x, int y, int w, int h)
{
    SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void lay_out(HWND dialog, const Box& box)
{
    HWND text = GetDlgItem(dialog, text_id);
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
    SendMessageW(GetDlgItem(dialog, IDOK), WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
    SendDlgItemMessageW(dialog, icon_id, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, IDI_INFORMATION)), 0);

    HDC dc = GetDC(text);
    // A DC from GetDC does not carry the font set by WM_SETFONT, so it is selected here; otherwise
    // the text would be measured in another font than it is shown in.
    HGDIOBJ old = SelectObject(dc, box.font);
    TEXTMETRICW metrics;
    GetTextMetricsW(dc, &metrics);
    int line = metrics.tmHeight, average = metrics.tmAveCharWidth;
    RECT needed = {0, 0, 64 * average, 0};  // wrapped at about 64 characters
    // DT_CALCRECT draws nothing and only sets needed to the size of the wrapped text. Tabs are
    // expanded here so that table columns count at their full width.
    DrawTextW(dc, box.text, -1, &needed, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    // Room for a glyph's overhang beyond its advance (italic, hinting).
    int text_w = needed.right + average, text_h = needed.bottom + line / 4;

    int margin = line, icon = GetSystemMetrics(SM_CXICON);
    int button_w = 7 * average + 2 * margin, button_h = line * 7 / 4;
    // The taller of icon and text sets the body's height, and the text is centred in it: with an
    // icon of 32 and a text of 20, the text starts 6 lower.
    int body_h = text_h > icon ? text_h : icon;
    int client_w = margin + icon + margin + text_w + margin;
    if (client_w < 24 * average + 2 * margin)  // room for the title beside the frame's buttons
        client_w = 24 * average + 2 * margin;
    int client_h = margin + body_h + margin + button_h + margin;
    place(dialog, icon_id, margin, margin, icon, icon);
    place(dialog, text_id, margin + icon + margin, margin + (body_h - text_h) / 2, text_w, text_h);
    place(dialog, IDOK, (client_w - button_w) / 2, margin + body_h + margin, button_w, button_h);

    // The layout so far is the client area; the call grows it by the dialog's own frame and
    // caption. Left and top may turn negative, so the size is taken from the differences.
    RECT frame = {0, 0, client_w, client_h};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)));
    // The whole screen stands in if the work area cannot be read.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER);
}

INT_PTR CALLBACK box_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_INITDIALOG: {
        const Box& box = *reinterpret_cast<const Box*>(lparam);
        SetDlgItemTextW(dialog, text_id, box.text);
        lay_out(dialog, box);
        SetForegroundWindow(dialog);
        return TRUE;  // the focus to OK
    }
    case WM_COMMAND:
        // Escape and the caption's close button arrive as IDCANCEL, although the box has no Cancel
        // button.
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wparam));
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

void show_text_box(const wchar_t* title, const wchar_t* text)
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    Box box = {text, CreateFontIndirectW(&metrics.lfMessageFont)};

    static WORD layout[512];  // the template: DWORD-aligned, as Windows wants
    WORD* at = layout;
    DLGTEMPLATE dialog = {};
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
    // Must equal the number of put_item calls below, since Windows reads that many items from the
    // template.
    dialog.cdit = 3;
    dialog.cx = dialog.cy = 1;
    CopyMemory(at, &dialog, sizeof dialog);
    at += sizeof dialog / sizeof(WORD);
    put_word(at, 0);  // no menu
    put_word(at, 0);  // the dialog class
    put_string(at, title);
    put_item(at, layout, SS_ICON, icon_id, 0x0082, L"");
    put_item(at, layout, SS_LEFT | SS_NOPREFIX, text_id, 0x0082, L"");
    put_item(at, layout, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 0x0080, L"OK");

    MessageBeep(MB_ICONINFORMATION);
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(layout), nullptr, box_procedure,
                            reinterpret_cast<LPARAM>(&box));
    // The controls use the font without owning it, so it goes only after the dialog has ended.
    DeleteObject(box.font);
}
