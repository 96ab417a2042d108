/*
 * Turns a palette picture into PNG bytes in memory with libpng's simplified API, after expanding
 * the pixels to RGB.
 */
#include "png_out.h"

#include <png.h>

std::vector<uint8_t> encode_png(const IndexImage& image, const Colors& colors)
{
    std::vector<uint8_t> rgb = rgb_pixels(image, colors);
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;

    // The first call measures, the second writes.
    std::vector<uint8_t> bytes;
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr)) {
        bytes.resize(size);
        // When the second call fails, size 0 empties the buffer, so a caller gets no half-written
        // PNG.
        if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
            size = 0;
        bytes.resize(size);
    }
    png_image_free(&png);
    return bytes;
}
