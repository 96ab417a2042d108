// saver_command.h - what Windows asks of a screen saver on its command line.
//
//     /s            run full screen (Windows' "open" of a .scr: a double-click)
//     /p HWND       run in the preview window HWND of the settings page
//     /c, /c:HWND   the settings dialog (owned by HWND); so with no argument
//
// The lead may be - or /, the letter in either case, the number after a
// colon or as the next word. Anything else does what a double-click does.
#ifndef HUEWAVE_MACHINE_WIN32_SAVER_SAVER_COMMAND_H
#define HUEWAVE_MACHINE_WIN32_SAVER_SAVER_COMMAND_H

#include <windows.h>

enum class SaverMode { full_screen, preview, settings };

struct SaverCommand {
    SaverMode mode;
    HWND window;  // the preview's parent, or the dialog's owner (may be null)
};

SaverCommand read_saver_command(int argc, wchar_t** argv);

// The command of this run, for its windows.
extern SaverCommand saver_command;

#endif
