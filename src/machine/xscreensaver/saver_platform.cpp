// saver_platform.cpp - huewave-saver's start: the program, as a
// screensaver, in the window XScreenSaver gives it.
//
// Its settings are the program's own options, handed to the run as the
// program's command line in place of the saver's; the picture file is the
// one kept in the user's data folder, or, for a new picture at each start,
// a path that can be neither opened nor created, so that nothing is read
// and nothing written.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "machine/host/host_break.h"
#include "machine/host/host_data_folder.h"
#include "machine/platform.h"
#include "machine/xscreensaver/saver_args.h"
#include "machine/xscreensaver/saver_window.h"

namespace {

const char* const no_picture_file = "/dev/null";

const char usage[] =
    "usage: huewave-saver [--root | --window-id ID] [-F | -M | -S] [-1 ... -8] [-9] [--keep]\n"
    "\n"
    "The palette-cycling plasma as a screensaver for XScreenSaver: it draws in\n"
    "the window in XSCREENSAVER_WINDOW (with --root; the screen's root window\n"
    "when that is unset) or in window ID, at 4:3 with black bars, at 70 Hz,\n"
    "until SIGTERM comes or the window is destroyed. Started with neither, it\n"
    "opens a window of its own, to try it in: a key or closing it ends it.\n"
    "\n"
    "  --root            draw where XScreenSaver says, else on the root window\n"
    "  --window-id ID    draw in window ID (0x hexadecimal or decimal)\n"
    "  -F, -M, -S        wait 10, 60 or 150 ms before every frame\n"
    "  -1 ... -8         raise every color by 1, 4, 6, 12, 19, 24, 32 or 39\n"
    "  -9                flicker: rotate a range of random length each frame\n"
    "  --keep            keep one picture, in $XDG_DATA_HOME/huewave/saver.dta\n"
    "                    (~/.local/share/huewave/); else a new one each start\n"
    "  --help            this text\n"
    "  --version         the version\n";

}  // namespace

PlatformStart start_platform(int& argc, char**& argv)
{
    // XScreenSaver may end a saver the moment it has started it.
    install_break_handlers();

    SaverArgs args;
    const char* bad = nullptr;
    if (!parse_saver_args(argc, argv, args, &bad)) {
        std::fprintf(stderr, "huewave-saver: %s: not understood (huewave-saver --help lists the options)\n", bad);
        return PlatformStart::refused;
    }
    if (args.help || args.version) {
        std::fputs(args.help ? usage : "huewave-saver " HUEWAVE_VERSION "\n", stdout);
        if (std::fflush(stdout) == 0 && !std::ferror(stdout))
            return PlatformStart::done;
        std::fputs("huewave-saver: cannot write to standard output\n", stderr);
        return PlatformStart::failed;
    }
    const char* env_window = std::getenv("XSCREENSAVER_WINDOW");
    SaverWindow where = saver_window(args, env_window);
    if (where.source == WindowSource::unreadable) {
        std::fprintf(stderr, "huewave-saver: XSCREENSAVER_WINDOW=%.40s: not a window id (0x hexadecimal or decimal)\n",
                     env_window);
        return PlatformStart::failed;
    }
    const char* why = nullptr;
    if (!open_saver_window(where, &why)) {
        std::fprintf(stderr, "huewave-saver: %s\n", why);
        return PlatformStart::failed;
    }

    static char folder[PATH_MAX];
    static char kept[PATH_MAX + 16];
    const char* picture = no_picture_file;
    if (args.keep && data_folder(folder, sizeof folder)) {
        std::snprintf(kept, sizeof kept, "%s/saver.dta", folder);
        picture = kept;
    }
    static ProgramCommandLine line;
    make_program_command_line(args, argc > 0 ? argv[0] : const_cast<char*>("huewave-saver"), const_cast<char*>(picture),
                              line);
    argc = line.count;
    argv = line.words;
    return PlatformStart::run;
}

void finish_platform()
{
    close_saver_window();  // already let go by the return to text
}
