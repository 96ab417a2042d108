// saver_main.cpp - huewave-saver: the program, as a screensaver, in the
// window XScreenSaver gives it.
//
// Its settings are the program's own options, handed to the run as the
// program's command line; the picture file is the one kept in the user's
// data folder, or, for a new picture at each start, a path that can be
// neither opened nor created, so that nothing is read and nothing written.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "driver/run.h"
#include "machine/host/host_break.h"
#include "machine/host/host_data_folder.h"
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
    "until SIGTERM comes or the window is destroyed.\n"
    "\n"
    "  --root            draw where XScreenSaver says, else on the root window\n"
    "  --window-id ID    draw in window ID (0x hexadecimal or decimal)\n"
    "  -F, -M, -S        wait 10, 60 or 150 ms before every frame\n"
    "  -1 ... -8         raise every color by 1, 4, 6, 12, 19, 24, 32 or 39\n"
    "  -9                flicker: rotate a range of random length each frame\n"
    "  --keep            keep one picture, in $XDG_DATA_HOME/huewave/saver.dta\n"
    "                    (~/.local/share/huewave/); else a new one each start\n"
    "  --help            this text\n";

}  // namespace

int main(int argc, char** argv)
{
    // XScreenSaver may end a saver the moment it has started it.
    install_break_handlers();

    SaverArgs args;
    const char* bad = nullptr;
    if (!parse_saver_args(argc, argv, args, &bad)) {
        std::fprintf(stderr, "huewave-saver: %s: not understood (huewave-saver --help lists the options)\n", bad);
        return 2;
    }
    if (args.help) {
        std::fputs(usage, stdout);
        return 0;
    }
    const char* why = nullptr;
    if (!open_saver_window(saver_window(args, std::getenv("XSCREENSAVER_WINDOW")), &why)) {
        std::fprintf(stderr, "huewave-saver: %s\n", why);
        return 1;
    }

    static char folder[PATH_MAX];
    static char kept[PATH_MAX + 16];
    const char* picture = no_picture_file;
    if (args.keep && data_folder(folder, sizeof folder)) {
        std::snprintf(kept, sizeof kept, "%s/saver.dta", folder);
        picture = kept;
    }
    char options[3][3];
    char* words[5] = {argv[0]};
    int count = 1;
    for (int n = program_options(args, options), i = 0; i < n; ++i)
        words[count++] = options[i];
    words[count++] = const_cast<char*>(picture);
    words[count] = nullptr;
    return run_huewave(count, words);
}
