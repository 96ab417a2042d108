#include "png_out.h"

#include <png.h>

bool write_png(std::FILE* out, const IndexImage& image, const Colors& colors)
{
    std::vector<uint8_t> rgb = rgb_pixels(image, colors);
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    bool ok = png_image_write_to_stdio(&png, out, 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}
