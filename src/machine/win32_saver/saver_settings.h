// saver_settings.h - the screen saver's settings, kept in the registry
// under HKEY_CURRENT_USER\Software\huewave\Screen Saver, and the program's
// command line they make.
#ifndef HUEWAVE_MACHINE_WIN32_SAVER_SAVER_SETTINGS_H
#define HUEWAVE_MACHINE_WIN32_SAVER_SAVER_SETTINGS_H

struct SaverSettings {
    unsigned pace;          // 0 the refresh's own, 1 to 3 as -F, -M, -S
    unsigned colour_shift;  // 0, or 1 to 8 as -1 to -8
    bool flicker;           // as -9
    bool keep_picture;      // one picture kept, not a new one every start
};

// The settings kept, or the defaults (all 0, a new picture every start).
SaverSettings load_saver_settings();
bool save_saver_settings(const SaverSettings& settings);

// The command line of a run with these settings: words and their text in
// the buffers given (a kept picture is HUEWAVE.DTA in huewave's folder of
// the user's local application data; a new one every start is made on
// NUL, which keeps nothing). Returns the number of words.
int saver_words(const SaverSettings& settings, char** words, char* text, int room);

#endif
