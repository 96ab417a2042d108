// Where the window puts the 4:3 picture, for the windows people have.
#include <gtest/gtest.h>

#include <string>

#include "machine/host/display_math.h"

namespace {

struct FitCase {
    int window_w, window_h;
    FitRect picture;
};

const FitCase fit_cases[] = {
    {1024, 768, {0, 0, 1024, 768}},  // 4:3: the whole window
    {640, 480, {0, 0, 640, 480}},
    {1280, 720, {160, 0, 960, 720}},  // 16:9: bars left and right
    {1920, 1080, {240, 0, 1440, 1080}},
    {3840, 2160, {480, 0, 2880, 2160}},
    {1366, 768, {171, 0, 1024, 768}},  // odd bar: the extra column on the right
    {1280, 1024, {0, 32, 1280, 960}},  // 5:4: bars top and bottom
    {800, 800, {0, 100, 800, 600}},
    {320, 1000, {0, 380, 320, 240}},  // tall and narrow
    {1, 1, {0, 0, 1, 0}},
    {0, 0, {0, 0, 0, 0}},
    {-5, 100, {0, 0, 0, 0}},
};

class Letterbox : public testing::TestWithParam<FitCase> {};

TEST_P(Letterbox, CentresTheLargest4To3Rectangle)
{
    const FitCase& c = GetParam();
    FitRect r = fit_rect(c.window_w, c.window_h);
    EXPECT_EQ(r.x, c.picture.x);
    EXPECT_EQ(r.y, c.picture.y);
    EXPECT_EQ(r.w, c.picture.w);
    EXPECT_EQ(r.h, c.picture.h);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, Letterbox, testing::ValuesIn(fit_cases),
                         [](const testing::TestParamInfo<FitCase>& info) {
                             return "window" + std::to_string(info.index) + "_" +
                                    std::to_string(info.param.window_w < 0 ? 0 : info.param.window_w) + "x" +
                                    std::to_string(info.param.window_h);
                         });

}  // namespace
