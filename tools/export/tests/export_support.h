// export_support.h - what the exporter's tests share: decoding what it
// wrote, and the ramp as the program builds it, computed independently.
#ifndef HUEWAVE_EXPORT_TESTS_EXPORT_SUPPORT_H
#define HUEWAVE_EXPORT_TESTS_EXPORT_SUPPORT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <png.h>

#include "export_run.h"
#include "machine/host/display_math.h"
#include "machine/host/host_screen.h"
#include "machine/offscreen/offscreen.h"
#include "raster.h"

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::array<uint8_t, 3> at(int x, int y) const
    {
        size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    bool operator==(const RgbImage&) const = default;
};

inline RgbImage read_png(const std::string& path)
{
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    RgbImage image;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr))
        image = RgbImage{};
    png_image_free(&png);
    return image;
}

// A palette of six-bit entries, as the color registers hold it.
using Palette = std::array<std::array<uint8_t, 3>, 256>;

// The ramp for color_base b, from its table: green to red, red to blue,
// blue to green; 0 and 193..255 black.
inline Palette reference_ramp(uint8_t b = 0)
{
    Palette p{};
    for (int i = 0; i < 64; ++i) {
        uint8_t up = static_cast<uint8_t>(b + i), down = static_cast<uint8_t>(b + 63 - i);
        p[1 + i] = {up, down, b};
        p[65 + i] = {down, b, up};
        p[129 + i] = {b, up, down};
    }
    return p;
}

// One frame over entries 1..end: entry i takes entry 1 + ((i + 1) mod end).
inline void reference_frame(Palette& p, int end)
{
    Palette before = p;
    for (int i = 1; i <= end; ++i)
        p[i] = before[1 + (i + 1) % end];
}

inline std::array<uint8_t, 3> shown(const std::array<uint8_t, 3>& entry)
{
    return {color_6to8(entry[0]), color_6to8(entry[1]), color_6to8(entry[2])};
}

inline ExportRequest seed_request(uint16_t seed, std::string options = "")
{
    ExportRequest r;
    r.source.seed = seed;
    r.options = std::move(options);
    return r;
}

inline ExportRequest picture_request(std::string path, std::string options = "")
{
    ExportRequest r;
    r.source.generated = false;
    r.source.path = std::move(path);
    r.options = std::move(options);
    return r;
}

// The PNG of one frame of a request.
inline RgbImage png_of_frame(ExportRequest r, int frame, const std::string& path = "frame.png")
{
    r.frames = frame;
    r.png = path;
    r.gif.clear();
    r.dta.clear();
    r.mp4.clear();
    r.webm.clear();
    run_export(r);
    return read_png(path);
}

// What png_of_frame(r, n) reads for frames n = 1..count, in one run of
// the scene and without a file for each.
inline std::vector<RgbImage> pngs_of_frames(const ExportRequest& r, int count)
{
    start_scene(r.source, r.options);
    IndexImage picture = enlarge_screen(host_screen(), r.scale > 0 ? r.scale : 1, r.aspect);
    std::vector<RgbImage> frames;
    for (int n = 1; n <= count; ++n) {
        next_frame();
        frames.push_back(
            {picture.width, picture.height, rgb_pixels(picture, colors_of_registers(offscreen_registers()))});
    }
    return frames;
}

#endif
