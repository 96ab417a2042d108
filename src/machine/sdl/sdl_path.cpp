// sdl_path.cpp - the choice of draw path, from what SDL reported.
#include "machine/sdl/sdl_path.h"

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The loop stops at the shorter name's end, so the last test is true only if both ended: "opengl"
// does not match "opengles2".
bool same_name(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

}  // namespace

bool card_worth_trying(const DesktopOffers& desktop, const char* requested)
{
    if (!desktop.window_pixels)
        return true;  // the only way there is
    // A named renderer outweighs direct_rendering: anything but "software" is tried even where no
    // card is lent.
    if (requested && *requested)
        return !same_name(requested, "software");
    return desktop.direct_rendering;
}

DrawPath choose_draw_path(const RendererFound& found, const DesktopOffers& desktop, const char* requested)
{
    if (!found.created || !found.driver || same_name(found.driver, "software"))
        return DrawPath::processor;
    if (!desktop.window_pixels)
        return DrawPath::card;
    // Comes before the rasteriser test, so a renderer the user named is kept even if it draws in
    // software.
    if (requested && *requested && same_name(found.driver, requested))
        return DrawPath::card;
    return is_software_rasteriser(found.gl_renderer) ? DrawPath::processor : DrawPath::card;
}
