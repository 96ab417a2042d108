#include "picture/picture_file.h"

#include "common/screen_buffer.h"
#include "machine/services.h"
#include "picture/plasma.h"

void load_or_generate_picture(const char* path)
{
    clear_file_error();
    FileHandle file = open_file_read(path);
    if (file_error() != 0) {
        // Created before the work starts, so a name that cannot be made
        // is known early; a stopped picture is saved just the same.
        file = create_file_new(path);
        generate_picture();
        write_screen_to_file(file, screen_bytes);
    } else {
        read_file_to_screen(file, screen_bytes);
    }
    close_file(file);
}
