// menu_start.h - huewave started from the desktop's menu.
//
// A launcher starts programs in a folder of its own choosing, the home
// folder as a rule, where a picture file has no business. The menu entry
// says so in HUEWAVE_LAUNCH: "menu" keeps the picture file in the user's
// data folder (machine/host/host_data_folder.h) as HUEWAVE.DTA; "new-picture" does the
// same after putting the picture there aside as PREVIOUS.DTA (in place of
// an older one), so that the run paints a new one. Without it, or where no
// home folder is known at all, the command line keeps its own rule:
// HUEWAVE.DTA in the current folder.
#ifndef HUEWAVE_MACHINE_POSIX_ENTRY_MENU_START_H
#define HUEWAVE_MACHINE_POSIX_ENTRY_MENU_START_H

// The command line the run is to read: argv itself, or for a menu start
// the same words with the data folder's picture file put first after the
// program's name, so that a picture file the entry names still counts.
// argc follows; the words stay valid until the process ends.
char** menu_command_line(int& argc, char** argv);

#endif
