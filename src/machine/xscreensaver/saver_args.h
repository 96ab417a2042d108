// saver_args.h - huewave-saver's command line, and the window it names.
//
// XScreenSaver starts a saver with --root and the window to draw in in
// XSCREENSAVER_WINDOW, and its settings dialog's preview with --window-id
// ID; each long option may also be written with one dash, as older
// .xscreensaver files do. The picture's settings are the program's own
// options: the pace -F, -M or -S, the color shift -1 to -8, the flicker -9.
#ifndef HUEWAVE_MACHINE_XSCREENSAVER_SAVER_ARGS_H
#define HUEWAVE_MACHINE_XSCREENSAVER_SAVER_ARGS_H

#include <cstdint>

struct SaverArgs {
    bool root = false;       // --root: XScreenSaver's window, or the screen's root
    uint32_t window_id = 0;  // --window-id ID; 0 when none is given
    bool keep = false;       // --keep: one picture, kept; else a new one each start
    bool help = false;       // --help or -h
    bool version = false;    // --version
    // The program's options, the last of each kind counting as in the
    // program: 'F', 'M' or 'S' (0 for none), '1'..'8' (0 for none), -9.
    char pace = 0;
    char shift = 0;
    bool flicker = false;
};

// Reads argv[1..argc-1] into args. False, *bad naming the word not
// understood (or the option whose window id is missing or no window id),
// when one is not.
bool parse_saver_args(int argc, char** argv, SaverArgs& args, const char** bad);

// "0x1a2b" (XScreenSaver's way) or decimal digits, non-zero, 32 bits.
bool parse_window_id(const char* text, uint32_t* id);

enum class WindowSource { none, id, root };
struct SaverWindow {
    WindowSource source;
    uint32_t id;  // for WindowSource::id
};

// Where to draw: --window-id's window, else the window in env_window
// (XSCREENSAVER_WINDOW, null when unset), else with --root the screen's
// root window. none when there is none of them, or env_window holds no
// window id.
SaverWindow saver_window(const SaverArgs& args, const char* env_window);

// The program's options for the run, "-F" and the like, into words (three
// of three bytes each); returns how many.
int program_options(const SaverArgs& args, char (&words)[3][3]);

#endif
