// The animated GIF, decoded with giflib: N frames, each the PNG of the
// same frame, with the options' delay, looping forever.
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

struct GifCase {
    const char* name;
    const char* options;
    int frames;  // -1: the default
    int scale;
    bool aspect;
    int expected_frames;
    int expected_delay_cs;
    friend void PrintTo(const GifCase& c, std::ostream* os) { *os << c.name; }
};

class Gif : public testing::TestWithParam<GifCase> {
protected:
    TempDir dir;
};

TEST_P(Gif, FramesAreThePngsOfTheSameFrames)
{
    const GifCase& c = GetParam();
    ExportRequest r = seed_request(77, c.options);
    r.frames = c.frames;
    r.scale = c.scale;
    r.aspect = c.aspect;
    r.gif = "out.gif";
    run_export(r);

    DecodedGif gif("out.gif");
    ASSERT_NE(gif.gif, nullptr);
    ASSERT_EQ(gif.gif->ImageCount, c.expected_frames);
    EXPECT_EQ(gif.gif->SColorMap, nullptr);
    EXPECT_TRUE(gif.loops_forever());
    for (int n = 0; n < c.expected_frames; ++n) {
        ASSERT_NE(gif.gif->SavedImages[n].ImageDesc.ColorMap, nullptr);
        EXPECT_EQ(gif.gif->SavedImages[n].ImageDesc.ColorMap->ColorCount, 256);
        EXPECT_EQ(gif.delay_cs(n), c.expected_delay_cs);
        ASSERT_EQ(gif.frame(n), png_of_frame(r, n + 1)) << "frame " << n + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, Gif,
                         testing::Values(GifCase{"default_turn", "", -1, 1, false, 96, 2},
                                         GifCase{"fast", "-F", 3, 1, false, 3, 2},
                                         GifCase{"medium", "-M -4", 5, 1, false, 5, 6},
                                         GifCase{"slow", "-S", 2, 1, false, 2, 15},
                                         GifCase{"random_range", "-9 -s", 12, 1, false, 12, 15},
                                         GifCase{"scaled_4_3", "-m", 3, 2, true, 3, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
