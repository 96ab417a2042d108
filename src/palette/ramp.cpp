/*
 * Builds the color ring in live_palette and loads it; the cycler later rotates that same table in
 * place and loads it again through upload_palette.
 */
#include "palette/ramp.h"

#include "common/settings.h"
#include "machine/services.h"

PaletteTable live_palette;

static void set_entry(uint16_t entry, uint8_t red, uint8_t green, uint8_t blue)
{
    live_palette[entry][0] = red;
    live_palette[entry][1] = green;
    live_palette[entry][2] = blue;
}

void build_palette()
{
    uint8_t b = static_cast<uint8_t>(color_base);  // the low byte only
    set_entry(0, 0, 0, 0);
    for (uint8_t i = 0; i < 64; ++i) {
        uint8_t rising = static_cast<uint8_t>(b + i);
        uint8_t falling = static_cast<uint8_t>(b + 63 - i);
        // Neighboring ramps meet on one color: entries 64 and 65 are both (b + 63, b, b), and
        // entry 192 equals entry 1, so the ring closes.
        set_entry(static_cast<uint16_t>(1 + i), rising, falling, b);    // green to red
        set_entry(static_cast<uint16_t>(65 + i), falling, b, rising);   // red to blue
        set_entry(static_cast<uint16_t>(129 + i), b, rising, falling);  // blue to green
    }
    upload_palette();
}

void upload_palette()
{
    load_color_registers(&live_palette[0][0]);
}
