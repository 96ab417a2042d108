// Where the screen goes in a Wayland surface: the buffer at the output's
// own pixel size at every scale, turned with the output, re-laid out on
// each configure.
#include <gtest/gtest.h>

#include "machine/wayland/wayland_layout.h"

namespace {

const int32_t normal = 0, turned_90 = 1, turned_270 = 3, flipped_90 = 5;

struct LayoutCase {
    const char* name;
    int32_t logical_w, logical_h;
    bool fullscreen, viewporter;
    uint32_t fractional_120;
    OutputMode output;
    bool output_known;
    // wanted:
    int32_t buffer_w, buffer_h, buffer_scale;
    bool viewport;
    FitRect picture;
};

const LayoutCase layout_cases[] = {
    {"1080p at 1",
     1920,
     1080,
     true,
     true,
     0,
     {1920, 1080, normal, 1},
     true,
     1920,
     1080,
     1,
     false,
     {240, 0, 1440, 1080}},
    {"4K at 2, whole scale",
     1920,
     1080,
     true,
     true,
     0,
     {3840, 2160, normal, 2},
     true,
     3840,
     2160,
     1,
     true,
     {480, 0, 2880, 2160}},
    {"4K at 2, no viewporter",
     1920,
     1080,
     true,
     false,
     0,
     {3840, 2160, normal, 2},
     true,
     3840,
     2160,
     2,
     false,
     {480, 0, 2880, 2160}},
    // The compositor tells only the whole scale (2) of 1.25; the output's
    // mode gives the pixels.
    {"1080p at 1.25, whole logical size",
     1536,
     864,
     true,
     true,
     0,
     {1920, 1080, normal, 2},
     true,
     1920,
     1080,
     1,
     true,
     {240, 0, 1440, 1080}},
    {"1080p at 1.5",
     1280,
     720,
     true,
     true,
     0,
     {1920, 1080, normal, 2},
     true,
     1920,
     1080,
     1,
     true,
     {240, 0, 1440, 1080}},
    {"1366x768 at 1.25, rounded logical size",
     1093,
     614,
     true,
     true,
     0,
     {1366, 768, normal, 2},
     true,
     1366,
     768,
     1,
     true,
     {171, 0, 1024, 768}},
    {"1080p at 1.75, fractional scale told",
     1097,
     617,
     true,
     true,
     210,
     {1920, 1080, normal, 2},
     true,
     1920,
     1080,
     1,
     true,
     {240, 0, 1440, 1080}},
    {"1366x768 at 1.25, fractional scale told",
     1093,
     614,
     true,
     true,
     150,
     {1366, 768, normal, 2},
     true,
     1366,
     768,
     1,
     true,
     {171, 0, 1024, 768}},
    {"fractional scale 1 told",
     1920,
     1080,
     true,
     true,
     120,
     {1920, 1080, normal, 1},
     true,
     1920,
     1080,
     1,
     false,
     {240, 0, 1440, 1080}},
    {"fractional scale, not full screen",
     800,
     600,
     false,
     true,
     180,
     {1920, 1080, normal, 2},
     true,
     1200,
     900,
     1,
     true,
     {0, 0, 1200, 900}},
    {"turned 90",
     1080,
     1920,
     true,
     true,
     0,
     {1920, 1080, turned_90, 1},
     true,
     1080,
     1920,
     1,
     false,
     {0, 555, 1080, 810}},
    {"turned 270 at 2",
     540,
     960,
     true,
     true,
     0,
     {1920, 1080, turned_270, 2},
     true,
     1080,
     1920,
     1,
     true,
     {0, 555, 1080, 810}},
    {"flipped and turned",
     1080,
     1920,
     true,
     true,
     0,
     {1920, 1080, flipped_90, 1},
     true,
     1080,
     1920,
     1,
     false,
     {0, 555, 1080, 810}},
    {"a 5:4 mode", 1280, 1024, true, true, 0, {1280, 1024, normal, 1}, true, 1280, 1024, 1, false, {0, 32, 1280, 960}},
    // Not covering the output (tiled, or a compositor that gives less): the
    // logical size at the whole scale.
    {"a window, not full screen",
     800,
     600,
     false,
     true,
     0,
     {1920, 1080, normal, 2},
     true,
     1600,
     1200,
     2,
     false,
     {0, 0, 1600, 1200}},
    {"full screen, half the output",
     960,
     1080,
     true,
     true,
     0,
     {1920, 1080, normal, 1},
     true,
     960,
     1080,
     1,
     false,
     {0, 180, 960, 720}},
    {"the client chooses, output known",
     0,
     0,
     false,
     true,
     0,
     {3840, 2160, normal, 2},
     true,
     3840,
     2160,
     2,
     false,
     {480, 0, 2880, 2160}},
    {"the client chooses, no output", 0, 0, false, true, 0, {0, 0, 0, 0}, false, 640, 480, 1, false, {0, 0, 640, 480}},
    {"no output known yet", 1920, 1080, true, true, 0, {0, 0, 0, 0}, false, 1920, 1080, 1, false, {240, 0, 1440, 1080}},
    {"a scale past reason",
     100,
     100,
     false,
     false,
     0,
     {1920, 1080, normal, 1000},
     true,
     800,
     800,
     8,
     false,
     {0, 100, 800, 600}},
};

TEST(WaylandLayout, BufferAtTheOutputsPixelSize)
{
    for (const LayoutCase& c : layout_cases) {
        SCOPED_TRACE(c.name);
        LayoutInput in = {c.logical_w,  c.logical_h,      c.fullscreen,
                          c.viewporter, c.fractional_120, c.output_known ? &c.output : nullptr};
        SurfaceLayout out = lay_out(in);
        EXPECT_EQ(out.buffer_w, c.buffer_w);
        EXPECT_EQ(out.buffer_h, c.buffer_h);
        EXPECT_EQ(out.buffer_scale, c.buffer_scale);
        EXPECT_EQ(out.viewport, c.viewport);
        EXPECT_EQ(out.picture.x, c.picture.x);
        EXPECT_EQ(out.picture.y, c.picture.y);
        EXPECT_EQ(out.picture.w, c.picture.w);
        EXPECT_EQ(out.picture.h, c.picture.h);
        // The compositor takes a scaled buffer only in whole multiples.
        EXPECT_EQ(out.buffer_w % out.buffer_scale, 0);
        EXPECT_EQ(out.buffer_h % out.buffer_scale, 0);
        if (out.viewport) {
            EXPECT_EQ(out.logical_w, c.logical_w);
            EXPECT_EQ(out.logical_h, c.logical_h);
        }
    }
}

TEST(WaylandLayout, EveryChangeIsANewLayout)
{
    const OutputMode output = {1920, 1080, normal, 1};
    LayoutInput in = {1920, 1080, true, true, 0, &output};
    const SurfaceLayout first = lay_out(in);
    EXPECT_TRUE(same_layout(first, lay_out(in)));

    const OutputMode turned = {1920, 1080, turned_90, 1};
    const OutputMode scaled = {1920, 1080, normal, 2};
    const OutputMode resized = {1280, 1024, normal, 1};
    struct Change {
        const char* name;
        LayoutInput in;
    } changes[] = {
        {"turned", {1080, 1920, true, true, 0, &turned}},
        {"scale 2", {960, 540, true, true, 0, &scaled}},
        {"a new mode", {1280, 1024, true, true, 0, &resized}},
        {"a fractional scale told", {1536, 864, true, true, 150, &output}},
        {"no longer full screen", {1920, 1040, false, true, 0, &output}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(same_layout(first, lay_out(c.in)));
    }
}

}  // namespace

namespace {

TEST(WaylandLayout, TheOutputTheConfigureIsFor)
{
    const OutputMode outputs[] = {{1920, 1080, normal, 1}, {1280, 1024, normal, 2}, {1920, 1080, turned_90, 1}};
    struct Case {
        const char* name;
        int32_t logical_w, logical_h;
        int entered, expected;
    } cases[] = {
        {"the entered one", 1920, 1080, 0, 0},
        {"moved to the second, not entered yet", 640, 512, 0, 1},
        {"moved to the turned one", 1080, 1920, 0, 2},
        {"the entered one turned from it: the first it fits", 1920, 1080, 2, 0},
        {"none entered yet", 640, 512, -1, 1},
        {"fits none: the entered one", 800, 600, 1, 1},
        {"fits none, none entered: the first", 800, 600, -1, 0},
        {"the client chooses", 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(output_for(c.logical_w, c.logical_h, outputs, 3, c.entered), c.expected);
    }
    EXPECT_EQ(output_for(1920, 1080, outputs, 0, -1), -1);
}

}  // namespace
