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

// own: a window of the saver's own, for trying it outside XScreenSaver;
// unreadable: XSCREENSAVER_WINDOW is set but names no window.
enum class WindowSource { own, id, root, unreadable };
struct SaverWindow {
    WindowSource source;
    uint32_t id;  // for WindowSource::id
};

// Where to draw: --window-id's window, else the window in env_window
// (XSCREENSAVER_WINDOW, null when unset), else with --root the screen's
// root window, else a window of its own.
SaverWindow saver_window(const SaverArgs& args, const char* env_window);

// The command line the run is handed: the name it was started by, the
// program's options ("-F" and the like, at most one of each kind) and the
// picture file, ended by a null pointer. It holds every word but the name
// and the picture, so it must outlive the run.
struct ProgramCommandLine {
    static constexpr int most_options = 3;  // a pace, a color shift, the flicker
    char options[most_options][3];
    char* words[1 + most_options + 1 + 1];
    int count;
};
void make_program_command_line(const SaverArgs& args, char* name, char* picture, ProgramCommandLine& line);

#endif
