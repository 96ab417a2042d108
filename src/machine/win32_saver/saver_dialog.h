// saver_dialog.h - the screen saver's settings dialog (/c).
#ifndef HUEWAVE_MACHINE_WIN32_SAVER_SAVER_DIALOG_H
#define HUEWAVE_MACHINE_WIN32_SAVER_SAVER_DIALOG_H

#include <windows.h>

// Shows the settings kept, owned by owner (may be null); OK keeps the
// changes, Cancel or closing it forgets them.
void run_settings_dialog(HWND owner);

#endif
