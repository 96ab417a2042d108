// gif_out.h - an animated GIF of palette frames over one still picture.
//
// Only the palette moves, so the picture is compressed once and the same
// code blocks follow every frame's own 256-color table. The animation
// loops forever (the NETSCAPE2.0 extension).
#ifndef HUEWAVE_EXPORT_GIF_OUT_H
#define HUEWAVE_EXPORT_GIF_OUT_H

#include <memory>
#include <vector>

#include <gif_lib.h>

#include "output_file.h"
#include "raster.h"

class GifAnimation {
public:
    // Writes the header and the loop extension; delay is in 1/100 s.
    // Throws ExportError.
    GifAnimation(PendingFile& out, const IndexImage& picture, int delay_cs);

    void add_frame(const Colors& colors);
    // Writes the trailer.
    void finish();

private:
    void check(int result);

    struct CloseGif {
        void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
    };
    struct FreeColors {
        void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
    };

    PendingFile& out_;
    std::unique_ptr<GifFileType, CloseGif> gif_;
    std::unique_ptr<ColorMapObject, FreeColors> colors_;
    int width_, height_, delay_cs_;
    std::vector<GifByteType> code_;  // sub-blocks of the picture, then the empty one
};

#endif
