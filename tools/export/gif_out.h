// gif_out.h - an animated GIF of palette frames over one still picture.
//
// Only the palette moves, so the picture is compressed once and the same
// code blocks follow every frame's own 256-color table. The animation
// loops forever (the NETSCAPE2.0 extension).
#ifndef HUEWAVE_EXPORT_GIF_OUT_H
#define HUEWAVE_EXPORT_GIF_OUT_H

#include <cstdint>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "output_file.h"
#include "raster.h"

// One GIF frame: the animation frame it shows (1..N), for delay_cs
// hundredths of a second.
struct GifFrame {
    int frame;
    int delay_cs;
    bool operator==(const GifFrame&) const = default;
};

// The GIF frames for animation frames 1..N shown at the given refreshes
// (frame_refreshes). A GIF delay is whole hundredths and players slow down
// anything under two, so each GIF frame starts at the hundredth nearest
// to its animation frame's start and lasts at least 2/100 s; an animation
// frame that would start sooner is dropped, which drops frames evenly, and
// the last GIF frame takes up the rest, so the GIF lasts as long as the
// window shows the frames, to the nearest hundredth. With every_frame none
// is dropped: each lasts its time in the window, or 2/100 s if that is
// longer.
std::vector<GifFrame> gif_frames(const std::vector<int64_t>& refreshes, bool every_frame);

class GifAnimation {
public:
    // Writes the header and the loop extension. Throws ExportError.
    GifAnimation(PendingFile& out, const IndexImage& picture);

    void add_frame(const Colors& colors, int delay_cs);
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
    int width_, height_;
    std::vector<GifByteType> code_;  // sub-blocks of the picture, then the empty one
};

#endif
