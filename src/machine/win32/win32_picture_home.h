// win32_picture_home.h - where a Windows program of huewave's keeps its
// picture when no folder of the user's choosing holds it: HUEWAVE.DTA in
// huewave's folder of the user's local application data
// (%LOCALAPPDATA%\huewave\HUEWAVE.DTA).
//
// The screen saver keeps its picture there. huewave.exe keeps it there when
// no picture file is named and the current folder cannot be written (it
// was started in Program Files, say) and holds no HUEWAVE.DTA: a picture
// kept nowhere would be painted anew at every start.
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_PICTURE_HOME_H
#define HUEWAVE_MACHINE_WIN32_WIN32_PICTURE_HOME_H

// The picture's full name in path (room for MAX_PATH + 32 characters), its
// folder made if missing; false where Windows names no such folder.
bool local_picture_path(wchar_t* path);

// The command line the run is to read: argv itself, or, where the current
// folder's picture file cannot be kept, the same words with the local
// picture's name (as UTF-8) put first after the program's name, so that a
// picture file named on the command line still counts. argc follows; the
// words stay valid until the process ends.
char** picture_home_command_line(int& argc, char** argv);

#endif
