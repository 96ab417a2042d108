// options.h - the command line read into the settings.
#ifndef HUEWAVE_DRIVER_OPTIONS_H
#define HUEWAVE_DRIVER_OPTIONS_H

// Reads argv[1..argc-1]: "-x" or "/x" selects by its second character
// alone (letters in either case); any other word is the picture path, the
// last one counting. Built with HUEWAVE_SLASH_PATHS (POSIX hosts), a word
// that begins with '/' and holds another '/' is a path too.
void parse_options(int argc, char** argv);

#endif
