// software_rasteriser.cpp - the renderer names of Mesa's rasterisers.
#include "machine/host/software_rasteriser.h"

namespace {

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool contains(const char* text, const char* word)
{
    for (; *text; ++text) {
        const char *t = text, *w = word;
        while (*w && lower(*t) == lower(*w))
            ++t, ++w;
        if (!*w)
            return true;
    }
    return false;
}

}  // namespace

bool is_software_rasteriser(const char* gl_renderer)
{
    // swrast calls itself "Software Rasterizer". A real card's name may
    // hold "LLVM" (the shader compiler it uses), so only whole names count.
    static const char* const names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    if (!gl_renderer)
        return false;
    for (const char* name : names)
        if (contains(gl_renderer, name))
            return true;
    return false;
}
