#include "scene.h"

#include <cstring>
#include <sstream>
#include <vector>

#include <sys/stat.h>

#include "common/random.h"
#include "common/screen_buffer.h"
#include "common/settings.h"
#include "driver/options.h"
#include "driver/run.h"
#include "machine/services.h"
#include "palette/ramp.h"
#include "picture/plasma.h"

static void read_option_words(const std::string& option_words)
{
    // parse_options keeps pointers into argv (the path), so the words live
    // as long as the settings might be looked at.
    static std::vector<std::string> words;
    words.assign(1, "huewave");
    std::istringstream in(option_words);
    for (std::string word; in >> word;)
        words.push_back(word);

    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());

    reset_settings();
    picture_path = nullptr;  // set by any word the program reads as a path
    parse_options(static_cast<int>(argv.size()), argv.data());
    if (picture_path != nullptr)
        throw UsageError("--options: '" + std::string(picture_path) +
                         "' is not an option (a picture is named with --picture)");
}

// The loading branch of the picture step, through the same file services;
// a file that cannot be opened is an error rather than a file to create.
static void load_picture(const std::string& path)
{
    struct stat st = {};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw ExportError("cannot read picture '" + path + "': not a regular file");

    clear_file_error();
    FileHandle file = open_file_read(path.c_str());
    if (file_error() == 0)
        read_file_to_screen(file, screen_bytes);
    int16_t error = file_error();
    close_file(file);
    if (error != 0)
        throw ExportError("cannot read picture '" + path + "': " + std::strerror(error));
}

void start_scene(const PictureSource& source, const std::string& option_words)
{
    seed_random(source.seed);
    read_option_words(option_words);
    set_graphics_mode();
    build_palette();
    if (source.generated)
        generate_picture();
    else
        load_picture(source.path);
}

void next_frame()
{
    animate_frame();
}

uint16_t scene_frame_delay()
{
    return frame_delay;
}
