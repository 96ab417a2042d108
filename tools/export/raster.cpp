#include "raster.h"

#include <cstddef>

#include "common/screen_buffer.h"
#include "machine/host/display_math.h"

// Output pixel d of n takes source pixel of its centre, so the row or
// column that a 4:3 stretch doubles is spread evenly and an integer scale
// repeats every pixel exactly scale times.
static int nearest_source(int d, int n, int source_n)
{
    return (2 * d + 1) * source_n / (2 * n);
}

IndexImage enlarge_screen(const uint8_t* screen, int scale, bool aspect)
{
    // A 4:3 area is its own fit rectangle: the picture fills it.
    FitRect r = aspect ? fit_rect(screen_width * scale, 240 * scale)
                       : FitRect{0, 0, screen_width * scale, screen_height * scale};
    IndexImage image;
    image.width = r.w;
    image.height = r.h;
    image.pixels.resize(static_cast<size_t>(r.w) * static_cast<size_t>(r.h));

    std::vector<int> columns(static_cast<size_t>(r.w));
    for (int x = 0; x < r.w; ++x)
        columns[static_cast<size_t>(x)] = nearest_source(x, r.w, screen_width);

    uint8_t* out = image.pixels.data();
    for (int y = 0; y < r.h; ++y) {
        const uint8_t* row = screen + nearest_source(y, r.h, screen_height) * screen_width;
        for (int x = 0; x < r.w; ++x)
            *out++ = row[columns[static_cast<size_t>(x)]];
    }
    return image;
}

Colors colors_of_registers(const uint8_t* registers)
{
    Colors colors;
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = color_6to8(registers[i]);
    return colors;
}

std::vector<uint8_t> rgb_pixels(const IndexImage& image, const Colors& colors)
{
    std::vector<uint8_t> rgb(image.pixels.size() * 3);
    uint8_t* out = rgb.data();
    for (uint8_t index : image.pixels) {
        const uint8_t* c = &colors[index * 3u];
        *out++ = c[0];
        *out++ = c[1];
        *out++ = c[2];
    }
    return rgb;
}
