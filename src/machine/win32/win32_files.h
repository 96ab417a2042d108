// win32_files.h - what the windows ask of the file services.
#ifndef HUEWAVE_MACHINE_WIN32_WIN32_FILES_H
#define HUEWAVE_MACHINE_WIN32_WIN32_FILES_H

// The session is ending and Windows may end the process as soon as the
// window has answered: every new picture file still open is written from
// the screen as it stands and given its name now. Later writes to it and
// its close do nothing more.
void finish_new_files();

// Whether a new file can be made in folder (a full name, no separator at
// its end): one is made there and deleted.
bool folder_takes_new_files(const wchar_t* folder);

#endif
