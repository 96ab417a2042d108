/*
 * Turns the 256-register screen into a sixel image in two steps. encode_sixel_pixels samples the
 * screen through the layout and leaves in the SixelImage the sixel data and the set of registers
 * it draws with. sixel_frame then wraps that data with the cursor position, the image size and the
 * colors of those registers. The data holds register numbers, not colors, so a change of colors
 * alone needs just the second step, with the same layout.
 */
#include "machine/terminal/term_sixel.h"

#include <cstring>

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"
#include "machine/terminal/term_render.h"

namespace {

void put_number(std::string& out, unsigned v)
{
    char digits[10];
    out.append(digits, put_decimal(digits, v));
}

// A run of one sixel: repeated as is while that is shorter than "!n".
void put_run(std::string& out, char sixel, unsigned count)
{
    if (count > 3) {
        out += '!';
        put_number(out, count);
        out += sixel;
    } else {
        out.append(count, sixel);
    }
}

// One register's row of sixels in a band, from its first column to its
// last (trailing blanks need not be sent).
void put_register_row(std::string& out, unsigned reg, const uint8_t* bits, int first, int last)
{
    out += '#';
    put_number(out, reg);
    put_run(out, '?', static_cast<unsigned>(first));
    int x = first;
    while (x <= last) {
        int run = x + 1;
        while (run <= last && bits[run] == bits[x])
            ++run;
        // Six bits added to '?' (63) give '?' to '~': the top two pixels set are 3, sent as 'B'.
        put_run(out, static_cast<char>('?' + bits[x]), static_cast<unsigned>(run - x));
        x = run;
    }
}

// A register's level on the sixel scale, percent.
unsigned percent(uint8_t v6)
{
    // Adding 127 rounds to the nearest percent: 254 gives 100, where truncation would give 99.
    return (color_6to8(v6) * 100u + 127u) / 255u;
}

}  // namespace

void encode_sixel_pixels(const PixelLayout& layout, const uint8_t* pixels, SixelImage& image)
{
    const int w = layout.width, h = layout.height;
    image.data.clear();
    std::memset(image.used, 0, sizeof image.used);
    // A row of w bytes per register, each byte one column of the band with its top pixel in bit 0.
    image.bits.assign(static_cast<size_t>(256) * static_cast<size_t>(w), 0);
    // Entries of first and last hold a value only while in_band is set for that register.
    int first[256], last[256];
    uint8_t order[256];
    bool in_band[256] = {};
    for (int top = 0; top < h; top += 6) {
        unsigned colors = 0;
        // The last band may be short: with h = 8 it has two lines, and its upper bits stay 0.
        for (int k = 0; k < 6 && top + k < h; ++k) {
            const uint8_t* line = pixels + layout.source_y[top + k] * screen_width;
            for (int x = 0; x < w; ++x) {
                uint8_t c = line[layout.source_x[x]];
                if (!in_band[c]) {
                    in_band[c] = true;
                    order[colors++] = c;
                    first[c] = x;
                    last[c] = x;
                }
                // A later line of the band may start further left than the one that first showed
                // the color.
                first[c] = x < first[c] ? x : first[c];
                last[c] = x > last[c] ? x : last[c];
                image.bits[static_cast<size_t>(c) * w + x] |= static_cast<uint8_t>(1u << k);
            }
        }
        for (unsigned i = 0; i < colors; ++i) {
            uint8_t c = order[i];
            uint8_t* bits = &image.bits[static_cast<size_t>(c) * w];
            if (i > 0)
                image.data += '$';  // back to the band's start for the next color
            put_register_row(image.data, c, bits, first[c], last[c]);
            // The next band ORs into the same bytes, so they must be zero again; no bit was set
            // outside this span.
            std::memset(bits + first[c], 0, static_cast<size_t>(last[c] - first[c] + 1));
            in_band[c] = false;
            image.used[c] = true;
        }
        if (top + 6 < h)
            image.data += '-';
    }
}

void sixel_frame(const PixelLayout& layout, const SixelImage& image, const uint8_t* registers, std::string& out)
{
    out.clear();
    out += "\x1b[?2026h\x1b[";
    // Cursor positions count from 1, the layout's cells from 0.
    put_number(out, static_cast<unsigned>(layout.row + 1));
    out += ';';
    put_number(out, static_cast<unsigned>(layout.col + 1));
    // Pixels left unset stay as they are (P2 = 1); the raster attributes
    // give square pixels and the size.
    out += "H\x1bP0;1;0q\"1;1;";
    put_number(out, static_cast<unsigned>(layout.width));
    out += ';';
    put_number(out, static_cast<unsigned>(layout.height));
    for (unsigned reg = 0; reg < 256; ++reg) {
        if (!image.used[reg])
            continue;
        out += '#';
        put_number(out, reg);
        out += ";2;";
        put_number(out, percent(registers[3 * reg]));
        out += ';';
        put_number(out, percent(registers[3 * reg + 1]));
        out += ';';
        put_number(out, percent(registers[3 * reg + 2]));
    }
    out += image.data;
    out += "\x1b\\\x1b[?2026l";
}
