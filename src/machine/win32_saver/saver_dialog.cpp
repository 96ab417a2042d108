// saver_dialog.cpp - the settings dialog: pace, colour shift, flicker, and
// one picture kept or a new one every start.
#include "machine/win32_saver/saver_dialog.h"

#include "machine/win32_saver/saver_resources.h"
#include "machine/win32_saver/saver_settings.h"

namespace {

// The position in either table is the number kept in SaverSettings, and saver_words picks its
// option by the same number: index 2 here is -M there. Entries can be reworded, but reordering
// them changes what stored settings mean.
const wchar_t* const pace_names[] = {L"At the refresh (70 frames a second)", L"Fast: 10 ms a frame (-F)",
                                     L"Medium: 60 ms a frame (-M)", L"Slow: 150 ms a frame (-S)"};
const wchar_t* const shift_names[] = {L"None",     L"+1 (-1)",  L"+4 (-2)",  L"+6 (-3)", L"+12 (-4)",
                                      L"+19 (-5)", L"+24 (-6)", L"+32 (-7)", L"+39 (-8)"};

void fill(HWND dialog, int control, const wchar_t* const* names, int count, unsigned chosen)
{
    // Adding in table order makes each list index equal the table index, which holds only while
    // the combo box does not sort its entries.
    for (int i = 0; i < count; ++i)
        SendDlgItemMessageW(dialog, control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(names[i]));
    SendDlgItemMessageW(dialog, control, CB_SETCURSEL, chosen, 0);
}

unsigned chosen(HWND dialog, int control)
{
    // With nothing selected the answer is CB_ERR, which is negative and would turn into a huge
    // unsigned number; 0, the default, is used instead.
    LRESULT index = SendDlgItemMessageW(dialog, control, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? 0 : static_cast<unsigned>(index);
}

INT_PTR CALLBACK settings_procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        SaverSettings settings = load_saver_settings();
        // The counts must match the tables above, and the limits in saver_settings.cpp;
        // load_saver_settings has already turned a number past its limit into 0.
        fill(dialog, setting_pace, pace_names, 4, settings.pace);
        fill(dialog, setting_shift, shift_names, 9, settings.colour_shift);
        CheckDlgButton(dialog, setting_flicker, settings.flicker ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(dialog, setting_keep, settings.keep_picture ? BST_CHECKED : BST_UNCHECKED);
        return TRUE;
    }
    case WM_COMMAND:
        // The dialog manager also sends IDOK for Enter and IDCANCEL for Esc, so both keys come
        // through these branches.
        if (LOWORD(wparam) == IDOK) {
            SaverSettings settings = {chosen(dialog, setting_pace), chosen(dialog, setting_shift),
                                      IsDlgButtonChecked(dialog, setting_flicker) == BST_CHECKED,
                                      IsDlgButtonChecked(dialog, setting_keep) == BST_CHECKED};
            // A failed save is reported, but the dialog closes all the same.
            if (!save_saver_settings(settings))
                MessageBoxW(dialog, L"The settings could not be kept.", L"huewave", MB_OK | MB_ICONERROR);
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wparam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

}  // namespace

void run_settings_dialog(HWND owner)
{
    // The call is modal and returns only after EndDialog. The owner may come from the command
    // line, so a number that names no window is replaced by null, as an invalid owner would keep
    // the dialog from opening.
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(settings_dialog), IsWindow(owner) ? owner : nullptr,
                    settings_procedure, 0);
}
