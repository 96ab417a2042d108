// fuzz_options.cpp - the option parser over any command line: the input
// is its words, split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/settings.h"
#include "driver/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    std::vector<char*> argv = {const_cast<char*>("huewave")};
    for (size_t start = 0; start < text.size(); start += std::strlen(&text[start]) + 1)
        argv.push_back(&text[start]);

    reset_settings();
    const char* default_path = picture_path;
    parse_options(static_cast<int>(argv.size()), argv.data());

    // Whatever the words, the settings stay among the ones the options name.
    bool known_delay = frame_delay == 0 || frame_delay == 10 || frame_delay == 60 || frame_delay == 150;
    bool path_given = picture_path == default_path;
    for (size_t i = 1; i < argv.size(); ++i)
        path_given = path_given || picture_path == argv[i];
    if (!known_delay || !path_given || (random_range != 0 && random_range != 1))
        std::abort();
    return 0;
}
