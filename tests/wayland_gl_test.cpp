// When the Wayland window asks for the card: HUEWAVE_WAYLAND_GL, else only
// where the system has a render node.
#include <gtest/gtest.h>

#include "machine/wayland/wayland_gl.h"

namespace {

TEST(WaylandGl, TheSettingThenTheRenderNodeChoose)
{
    struct Case {
        const char* setting;
        bool render_node;
        GlChoice expected;
    } cases[] = {
        {nullptr, false, GlChoice::never},                                   // no card: EGL never starts
        {nullptr, true, GlChoice::if_card}, {"1", false, GlChoice::always},  // a software rasteriser too
        {"1", true, GlChoice::always},      {"0", true, GlChoice::never},    {"0", false, GlChoice::never},
        {"", true, GlChoice::if_card},      {"yes", false, GlChoice::never}, {"10", true, GlChoice::if_card},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        SCOPED_TRACE(c.render_node ? "render node" : "no render node");
        EXPECT_EQ(gl_choice(c.setting, c.render_node), c.expected);
    }
}

}  // namespace
