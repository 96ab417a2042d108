// reference_picture - the picture a first run without options saves, for a
// given seed, computed by the host build: the DOS test's expected file.
//
//     reference_picture SEED OUTPUT
#include <cstdio>
#include <cstdlib>

#include "../recording_backend.h"
#include "common/random.h"
#include "common/screen_buffer.h"
#include "picture/plasma.h"
#include "screen/host_screen.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEED OUTPUT\n", argv[0]);
        return 2;
    }
    recording::reset();  // no key ever waits: the picture is finished
    seed_random(static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 0)));
    generate_picture();

    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(host_screen(), 1, screen_bytes, out) != screen_bytes || std::fclose(out) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
