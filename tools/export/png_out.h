// png_out.h - one frame as an RGB PNG.
#ifndef HUEWAVE_EXPORT_PNG_OUT_H
#define HUEWAVE_EXPORT_PNG_OUT_H

#include <cstdint>
#include <vector>

#include "raster.h"

// The PNG file's bytes for the image in the given colors; empty when
// libpng failed.
std::vector<uint8_t> encode_png(const IndexImage& image, const Colors& colors);

#endif
