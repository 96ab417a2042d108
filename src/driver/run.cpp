/*
 * Runs the program in one fixed order: the options are parsed before the ramp and picture are
 * made, so picture_path is settled when the picture is loaded.
 */
#include "driver/run.h"

#include "common/random.h"
#include "common/settings.h"
#include "driver/options.h"
#include "machine/services.h"
#include "palette/cycle.h"
#include "palette/ramp.h"
#include "picture/picture_file.h"

void animate_frame()
{
    if (random_range == 1)
        range_end = draw_range_end();
    cycle_palette(1, range_end, 1, frame_delay);
}

void animate_palette()
{
    do
        animate_frame();
    while (!key_waiting());
}

int run_huewave(int argc, char** argv)
{
    // Keeping the low 16 bits makes seeds repeat every 65536 seconds, about 18 hours.
    seed_random(static_cast<uint16_t>(calendar_seconds() & 0xffffu));
    parse_options(argc, argv);
    set_graphics_mode();
    build_palette();
    load_or_generate_picture(picture_path);
    animate_palette();

    if (read_key() == 0)
        read_key();  // the second code of an extended key
    set_text_mode();
    return 0;
}
