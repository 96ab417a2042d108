// Who scales the window's frames: on X, the card only where it is a real
// one, or where the user named the renderer; on Wayland, always the card.
#include <gtest/gtest.h>

#include "machine/sdl/sdl_path.h"

namespace {

const char* const radeon = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)";
const char* const intel = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";
const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";

struct PathCase {
    bool created;
    const char* driver;
    const char* gl_renderer;
    const char* requested;  // SDL_RENDER_DRIVER
    DrawPath path;
    bool window_pixels = true;  // X11's; a Wayland window has none
};

const bool wayland = false;

const PathCase path_cases[] = {
    // Nothing requested: the card where it is hardware.
    {true, "opengl", radeon, nullptr, DrawPath::card},  // "LLVM" in a card's name is no rasteriser
    {true, "opengl", intel, "", DrawPath::card},
    {true, "opengles2", "Mali-G52 (Panfrost)", nullptr, DrawPath::card},
    {true, "opengl", nullptr, nullptr, DrawPath::card},  // a GL that would not say: SDL called it accelerated
    {true, "opengl", llvmpipe, nullptr, DrawPath::processor},
    {true, "opengl", "softpipe", nullptr, DrawPath::processor},
    {true, "opengles2", "Software Rasterizer", nullptr, DrawPath::processor},  // swrast
    {true, "opengl", "Mesa DRI swrast", nullptr, DrawPath::processor},
    {true, "opengl", "LLVMPIPE (LLVM 11.0.1, 128 bits)", nullptr, DrawPath::processor},
    {false, nullptr, nullptr, nullptr, DrawPath::processor},  // no renderer could be made
    {true, "software", nullptr, nullptr, DrawPath::processor},
    // The user's SDL_RENDER_DRIVER chooses, in any case of letters.
    {true, "opengl", llvmpipe, "opengl", DrawPath::card},
    {true, "opengles2", llvmpipe, "OpenGLES2", DrawPath::card},
    {true, "software", nullptr, "software", DrawPath::processor},
    {false, nullptr, nullptr, "opengl", DrawPath::processor},  // asked for, but not to be had
    // A driver this build lacks: SDL fell back to its first, and the usual rules hold.
    {true, "opengl", llvmpipe, "direct3d", DrawPath::processor},
    {true, "opengl", radeon, "direct3d", DrawPath::card},
    {true, "opengl", llvmpipe, "opengl2", DrawPath::processor},  // a name is matched whole
    // Wayland: no window pixels to write, so whatever renderer SDL made draws.
    {true, "opengl", llvmpipe, nullptr, DrawPath::card, wayland},
    {true, "opengles2", "Software Rasterizer", nullptr, DrawPath::card, wayland},
    {true, "opengles2", radeon, "software", DrawPath::card, wayland},  // the one asked for cannot be made there
    {false, nullptr, nullptr, nullptr, DrawPath::processor, wayland},  // none at all: nothing draws
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << (c.created ? c.driver : "no renderer");
    if (c.gl_renderer)
        *os << " on " << c.gl_renderer;
    if (c.requested)
        *os << ", SDL_RENDER_DRIVER=\"" << c.requested << '"';
    *os << (c.window_pixels ? " on X11" : " on Wayland");
}

class ChooseDrawPath : public testing::TestWithParam<PathCase> {};

TEST_P(ChooseDrawPath, FollowsTheRenderersKindAndTheUsersChoice)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(choose_draw_path({c.created, c.driver, c.gl_renderer}, {c.window_pixels, true}, c.requested), c.path)
        << testing::PrintToString(c);
}

INSTANTIATE_TEST_SUITE_P(Renderers, ChooseDrawPath, testing::ValuesIn(path_cases));

TEST(CardWorthTrying, OnlyWhereTheDesktopLendsACardOrTheUserAsksOrNothingElseDraws)
{
    struct {
        DesktopOffers desktop;
        const char* requested;
        bool worth;
    } cases[] = {
        {{true, true}, nullptr, true},     {{true, false}, nullptr, false},  // Xvfb, a display over the network
        {{true, false}, "", false},        {{true, false}, "opengl", true},  // named: used as named
        {{true, true}, "software", false}, {{true, false}, "Software", false},
        {{false, true}, nullptr, true},  // Wayland
        {{false, true}, "software", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(card_worth_trying(c.desktop, c.requested), c.worth)
            << "window pixels " << c.desktop.window_pixels << ", card " << c.desktop.direct_rendering << ", "
            << (c.requested ? c.requested : "(unset)");
}

}  // namespace
