// usage.h - what `huewave --help` and `huewave --version` print, for every
// host that answers them (text only: each host writes it its own way).
//
// The build defines HUEWAVE_VERSION as the project's version, "1.0".
#ifndef HUEWAVE_MACHINE_HOST_USAGE_H
#define HUEWAVE_MACHINE_HOST_USAGE_H

#ifndef HUEWAVE_VERSION
#error "HUEWAVE_VERSION, the project's version as a string, comes from the build"
#endif

// The command line in short, naming the program as it was started;
// lines of at most 79 characters.
#define HUEWAVE_USAGE(name)                                                          \
    "usage: " name                                                                   \
    " [-1 ... -8] [-9] [-F | -M | -S] [picture-file]\n"                              \
    "       " name                                                                   \
    " --help | --version\n"                                                          \
    "\n"                                                                             \
    "Paints a plasma picture and rotates its palette until a key is pressed. The\n"  \
    "picture is kept in picture-file (default HUEWAVE.DTA in the current folder):\n" \
    "made on the first run, shown again by every later one.\n"                       \
    "\n"                                                                             \
    "  -1 ... -8   raise every color by 1, 4, 6, 12, 19, 24, 32 or 39\n"             \
    "  -9          flicker: rotate a range of random length before every frame\n"    \
    "  -F, -M, -S  wait 10, 60 or 150 ms before every frame\n"                       \
    "  --help      print this and exit\n"                                            \
    "  --version   print the version and exit\n"                                     \
    "\n"                                                                             \
    "An option may start with / too, its letter in either case; any other word\n"    \
    "is the picture file, the last one counting. Any key ends the run.\n"

inline constexpr char usage_text[] = HUEWAVE_USAGE("huewave");

// What a host with a terminal adds to it.
inline constexpr char usage_terminal_text[] =
    "Started as huewave-term, it always draws in the terminal. See man huewave.\n";

// huewave-term's own, the same program always drawing in the terminal.
inline constexpr char term_usage_text[] = HUEWAVE_USAGE("huewave-term")
    "It always draws in the terminal; huewave opens a window where a desktop can\n"
    "be had. See man huewave-term.\n";

inline constexpr char version_text[] = "huewave " HUEWAVE_VERSION "\n";

#endif
