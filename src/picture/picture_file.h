// picture_file.h - a picture is computed once and kept in a file.
//
// The file is the 64,000 screen bytes and nothing else. When it can be
// opened it is read onto the screen; otherwise it is created, a picture is
// generated, and the screen is written into it.
#ifndef HUEWAVE_PICTURE_PICTURE_FILE_H
#define HUEWAVE_PICTURE_PICTURE_FILE_H

void load_or_generate_picture(const char* path);

#endif
