// png_out.h - one frame as an RGB PNG.
#ifndef HUEWAVE_EXPORT_PNG_OUT_H
#define HUEWAVE_EXPORT_PNG_OUT_H

#include <cstdio>

#include "raster.h"

// Writes the image in the given colors; false when libpng failed.
bool write_png(std::FILE* out, const IndexImage& image, const Colors& colors);

#endif
