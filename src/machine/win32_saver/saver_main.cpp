// saver_main.cpp - the start of huewave.scr: the screen saver's command
// line read (saver_command.h); the settings dialog shown, or the program
// run with the command line its settings make, in the saver's windows.
#include <windows.h>

#include "machine/win32_saver/saver_command.h"
#include "machine/win32_saver/saver_dialog.h"
#include "machine/win32_saver/saver_settings.h"

int main(int argc, char** argv);

int wmain(int argc, wchar_t** argv)
{
    saver_command = read_saver_command(argc, argv);
    if (saver_command.mode == SaverMode::settings) {
        run_settings_dialog(saver_command.window);
        return 0;
    }
    if (saver_command.mode == SaverMode::preview && !IsWindow(saver_command.window))
        return 0;  // nowhere to draw
    static char text[4 * MAX_PATH];
    static char* words[8];
    int count = saver_words(load_saver_settings(), words, text, sizeof text);
    return main(count, words);
}
