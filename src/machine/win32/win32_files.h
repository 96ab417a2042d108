// win32_files.h - what the window asks of the file services.
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_FILES_H
#define HUEWAVE_MACHINE_WIN32_WIN32_FILES_H

// The session is ending and Windows may end the process as soon as the
// window has answered: every new picture file still open is written from
// the screen as it stands and given its name now. Later writes to it and
// its close do nothing more.
void finish_new_files();

#endif
