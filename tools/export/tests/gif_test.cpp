// The animated GIF, decoded with giflib: the PNGs of the frames, at the
// window's pace as far as GIF delays allow, looping forever.
#include <gtest/gtest.h>

#include <cstring>

#include <gif_lib.h>

#include "export_support.h"
#include "temp_dir.h"

namespace {

struct DecodedGif {
    GifFileType* gif = nullptr;
    explicit DecodedGif(const std::string& path)
    {
        int error = 0;
        gif = DGifOpenFileName(path.c_str(), &error);
        if (gif && DGifSlurp(gif) != GIF_OK) {
            DGifCloseFile(gif, &error);
            gif = nullptr;
        }
    }
    ~DecodedGif()
    {
        if (gif)
            DGifCloseFile(gif, nullptr);
    }

    RgbImage frame(int n) const
    {
        const SavedImage& image = gif->SavedImages[n];
        RgbImage out;
        out.width = image.ImageDesc.Width;
        out.height = image.ImageDesc.Height;
        const ColorMapObject* map = image.ImageDesc.ColorMap;
        for (int i = 0; i < out.width * out.height; ++i) {
            const GifColorType& c = map->Colors[image.RasterBits[i]];
            out.rgb.insert(out.rgb.end(), {c.Red, c.Green, c.Blue});
        }
        return out;
    }

    int delay_cs(int n) const
    {
        GraphicsControlBlock control;
        return DGifSavedExtensionToGCB(gif, n, &control) == GIF_OK ? control.DelayTime : -1;
    }

    // The NETSCAPE2.0 block with a repeat count of 0 (for ever), before
    // the first frame.
    bool loops_forever() const
    {
        const SavedImage& first = gif->SavedImages[0];
        for (int i = 0; i + 1 < first.ExtensionBlockCount; ++i) {
            const ExtensionBlock& app = first.ExtensionBlocks[i];
            const ExtensionBlock& data = first.ExtensionBlocks[i + 1];
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
                std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0)
                return data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1 &&
                       data.Bytes[1] == 0 && data.Bytes[2] == 0;
        }
        return false;
    }
};

// Which frame the window shows t hundredths of a second after frame 1,
// with every frame lasting the given refreshes: the last one whose start,
// to the nearest hundredth, is not after t.
int window_frame_at(int t_cs, int refreshes_per_frame)
{
    int frame = 1;
    while (((frame * refreshes_per_frame * 100) + 35) / 70 <= t_cs)
        ++frame;
    return frame;
}

struct GifCase {
    const char* name;
    const char* options;
    int frames;  // -1: the default
    int scale;
    bool aspect;
    bool every_frame;
    int refreshes_per_frame;  // in the window
    int expected_frames;
    int expected_cs;  // in all
    friend void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }
};

class Gif : public testing::TestWithParam<GifCase> {
protected:
    TempDir dir;
};

// Each GIF frame is the PNG of the frame the window shows when the GIF
// frame begins, for 2/100 s or more; the whole lasts as long as in the
// window. Frames are dropped only where the window is faster, never two
// in a row; with every_frame, none.
TEST_P(Gif, FramesAreThePngsTheWindowShowsThen)
{
    const GifCase& c = GetParam();
    ExportRequest r = seed_request(77, c.options);
    r.frames = c.frames;
    r.scale = c.scale;
    r.aspect = c.aspect;
    r.every_frame = c.every_frame;
    r.gif = "out.gif";
    run_export(r);

    DecodedGif gif("out.gif");
    ASSERT_NE(gif.gif, nullptr);
    ASSERT_EQ(gif.gif->ImageCount, c.expected_frames);
    EXPECT_EQ(gif.gif->SColorMap, nullptr);
    EXPECT_TRUE(gif.loops_forever());
    std::vector<RgbImage> pngs = pngs_of_frames(r, std::max(c.frames, 96));
    ASSERT_EQ(pngs[0], png_of_frame(r, 1));
    int at_cs = 0, previous = 0;
    for (int n = 0; n < c.expected_frames; ++n) {
        ASSERT_NE(gif.gif->SavedImages[n].ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(gif.gif->SavedImages[n].ImageDesc.ColorMap->ColorCount, 256);
        int shown = c.every_frame ? n + 1 : window_frame_at(at_cs, c.refreshes_per_frame);
        EXPECT_GE(gif.delay_cs(n), 2) << "GIF frame " << n;
        EXPECT_TRUE(shown == previous + 1 || shown == previous + 2) << "GIF frame " << n << " shows " << shown;
        ASSERT_EQ(gif.frame(n), pngs[shown - 1]) << "GIF frame " << n << ", frame " << shown;
        at_cs += gif.delay_cs(n);
        previous = shown;
    }
    EXPECT_EQ(at_cs, c.expected_cs);
}

// One turn is 96 frames of 1/70 s: 137 hundredths. Under -M a frame lasts
// 5 refreshes (7.14/100 s), under -S 11 (15.7/100 s).
INSTANTIATE_TEST_SUITE_P(Options, Gif,
                         testing::Values(GifCase{"default_turn", "", -1, 1, false, false, 1, 68, 137},
                                         GifCase{"default_turn_every_frame", "", -1, 1, false, true, 1, 96, 192},
                                         GifCase{"fast", "-F", 3, 1, false, false, 1, 2, 4},
                                         GifCase{"medium", "-M -4", 5, 1, false, false, 5, 5, 36},
                                         GifCase{"medium_every_frame", "-M", 5, 1, false, true, 5, 5, 36},
                                         GifCase{"slow", "-S", 2, 1, false, false, 11, 2, 31},
                                         GifCase{"random_range", "-9 -s", 12, 1, false, false, 11, 12, 189},
                                         GifCase{"scaled_4_3", "-m", 3, 2, true, false, 5, 3, 21}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
