// Where the window looks for the compositor it watches while SDL makes the
// window: where libwayland would connect, or nowhere it cannot be sure of.
#include <gtest/gtest.h>

#include <string>

#include "machine/sdl/sdl_wayland.h"

namespace {

TEST(CompositorSocket, IsWhereLibwaylandConnects)
{
    const std::string long_name(120, 'w');
    struct {
        const char *display, *runtime_dir, *socket;
        const char* path;
    } cases[] = {
        {"wayland-1", "/run/user/1000", nullptr, "/run/user/1000/wayland-1"},
        {nullptr, "/run/user/1000", nullptr, "/run/user/1000/wayland-0"},  // unset: libwayland's default
        {"", "/run/user/1000", "", "/run/user/1000/wayland-0"},
        {"/tmp/sway/wayland-5", nullptr, nullptr, "/tmp/sway/wayland-5"},  // a path: as it is
        {"wayland-1", nullptr, nullptr, ""},                               // no runtime directory to look in
        {"wayland-1", "/run/user/1000", "7", ""},                          // handed a connection instead
        {long_name.c_str(), "/run/user/1000", nullptr, ""},                // longer than a socket's path may be
    };
    for (const auto& c : cases)
        EXPECT_STREQ(compositor_socket(c.display, c.runtime_dir, c.socket).path, c.path)
            << (c.display ? c.display : "(unset)") << " in " << (c.runtime_dir ? c.runtime_dir : "(unset)");
}

}  // namespace
