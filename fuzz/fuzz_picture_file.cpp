// fuzz_picture_file.cpp - the picture step on the offscreen machine, loading
// a picture file of any size and content: the screen holds its first
// 64,000 bytes and 0 past its end, and the file is left as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/screen_buffer.h"
#include "machine/host/host_screen.h"
#include "machine/services.h"
#include "picture/picture_file.h"

static std::string folder, picture;

// The folder goes when the fuzzer ends (libFuzzer leaves by exit()).
static void remove_folder()
{
    unlink(picture.c_str());
    rmdir(folder.c_str());
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char name[] = "/tmp/huewave-fuzz-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    folder = name;
    picture = folder + "/p.dta";
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = open(picture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0)
        std::abort();

    set_graphics_mode();
    load_or_generate_picture(picture.c_str());

    const uint8_t* screen = host_screen();
    for (size_t i = 0; i < screen_bytes; ++i)
        if (screen[i] != (i < size ? data[i] : 0))
            std::abort();
    struct stat st = {};
    if (stat(picture.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != size)
        std::abort();
    return 0;
}
