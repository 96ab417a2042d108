// sdl_present.cpp - the card's, the processor's and SDL's ways of
// putting the screen on the window.
#include "machine/sdl/sdl_present.h"

#include <cstring>
#include <vector>

#include "SDL_opengl.h"

#include "machine/host/display_math.h"
#include "machine/sdl/sdl_x11.h"

namespace {

enum class Presenter { card, processor, sdl_stretch };

Presenter chosen;
// Decided before the window is made: a renderer on the card needs OpenGL
// then.
DesktopOffers offers;
bool card_wanted;
SDL_Window* window;
SDL_Renderer* renderer;  // the card's and SDL's stretch
SDL_Texture* texture;    // the screen in 32-bit color, 320x200
// The processor's: the window's pixels, and how the picture sits in them.
SDL_Surface* surface;
void* surface_pixels;
int surface_w, surface_h;
FitRect fit;
ScalePlan plan;
std::vector<uint32_t> scratch;
RegisterColors mapped;  // colors in the surface's own layout, if not RGB888

// The bench's build of the first way the window drew, for comparison.
#ifdef HUEWAVE_SDL_STRETCH_ONLY
const bool stretch_only = true;
#else
const bool stretch_only = false;
#endif

// Only SDL's X11 driver has window pixels of its own (SDL_GetWindowSurface
// without a renderer underneath); the X server is asked itself whether it
// lends a card (sdl_x11.h), other desktops are taken to.
DesktopOffers desktop_offers()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    bool x11 = driver && std::strcmp(driver, "x11") == 0;
    return {x11, !x11 || x_server_lends_card()};
}

const char* gl_renderer_name()
{
    typedef const GLubyte*(APIENTRY * GetString)(GLenum);
    if (!SDL_GL_GetCurrentContext())
        return nullptr;
    GetString get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    return get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER)) : nullptr;
}

// ---- the renderer's ways: the texture stretched --------------------------

bool make_texture()
{
    texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    return texture != nullptr;
}

void close_renderer()
{
    if (texture)
        SDL_DestroyTexture(texture);
    if (renderer)
        SDL_DestroyRenderer(renderer);
    texture = nullptr;
    renderer = nullptr;
}

// The first of SDL's renderers that draws on the card (or what poses as
// one), whatever SDL_RENDER_DRIVER names: where the window has no pixels
// of its own, one that cannot be made there (software) is no choice.
SDL_Renderer* any_card_renderer()
{
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED))
            continue;
        if (SDL_Renderer* r = SDL_CreateRenderer(window, i, SDL_RENDERER_ACCELERATED))
            return r;
    }
    return nullptr;
}

bool open_card()
{
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer && !offers.window_pixels)
        renderer = any_card_renderer();
    SDL_RendererInfo info;
    RendererFound found = {renderer && SDL_GetRendererInfo(renderer, &info) == 0, nullptr, nullptr};
    if (found.created) {
        found.driver = info.name;
        if (std::strncmp(info.name, "opengl", 6) == 0)
            found.gl_renderer = gl_renderer_name();
    }
    if (choose_draw_path(found, offers, SDL_GetHint(SDL_HINT_RENDER_DRIVER)) == DrawPath::card && make_texture())
        return true;
    close_renderer();
    return false;
}

bool open_sdl_stretch()
{
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (renderer && make_texture())
        return true;
    close_renderer();
    return false;
}

void present_texture(const uint8_t* screen, const RegisterColors colors)
{
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0)
        return;
    for (int y = 0; y < screen_height; ++y)
        indices_to_pixels(screen + y * screen_width, screen_width, colors,
                          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch));
    SDL_UnlockTexture(texture);

    int w, h;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    FitRect box = fit_rect(w, h);
    SDL_Rect picture = {box.x, box.y, box.w, box.h};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &picture);
    SDL_RenderPresent(renderer);
}

// ---- the processor's way: the window's pixels written at their size -----

bool open_processor()
{
    SDL_Surface* s = SDL_GetWindowSurface(window);
    // Four bytes a pixel, as every desktop of today has; others are left
    // to SDL's conversions.
    return s && s->format->BytesPerPixel == 4;
}

// The black around the picture: the picture's own rectangle is written
// whole by every frame, the first included.
void fill_bars(SDL_Surface* s)
{
    const SDL_Rect bars[] = {
        {0, 0, s->w, fit.y},                                 // above
        {0, fit.y + fit.h, s->w, s->h - fit.y - fit.h},      // below
        {0, fit.y, fit.x, fit.h},                            // left
        {fit.x + fit.w, fit.y, s->w - fit.x - fit.w, fit.h}  // right
    };
    SDL_FillRects(s, bars, 4, SDL_MapRGB(s->format, 0, 0, 0));
}

// A new surface (the window was resized, or the first frame): the picture's
// place worked out and the bars drawn, once.
void take_surface(SDL_Surface* s)
{
    surface = s;
    surface_pixels = s->pixels;
    surface_w = s->w;
    surface_h = s->h;
    fit = fit_rect(s->w, s->h);
    plan = plan_scale(static_cast<uint32_t>(fit.w), static_cast<uint32_t>(fit.h));
    scratch.assign(plan.w + row_slack, 0);
    take_pages(s->pixels, static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h));
    fill_bars(s);
}

const uint32_t* colors_for(const SDL_Surface* s, const RegisterColors colors)
{
    if (s->format->format == SDL_PIXELFORMAT_RGB888)
        return colors;
    for (int k = 0; k < 256; ++k)
        mapped[k] = SDL_MapRGB(s->format, static_cast<uint8_t>(colors[k] >> 16), static_cast<uint8_t>(colors[k] >> 8),
                               static_cast<uint8_t>(colors[k]));
    return mapped;
}

void present_pixels(const uint8_t* screen, const RegisterColors colors, bool whole)
{
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s)
        return;
    if (s != surface || s->pixels != surface_pixels || s->w != surface_w || s->h != surface_h) {
        take_surface(s);
        whole = true;
    }
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return;
    uint8_t* corner = static_cast<uint8_t*>(s->pixels) + fit.y * s->pitch + fit.x * 4;
    scale_screen(screen, plan, colors_for(s, colors), scratch.data(), reinterpret_cast<uint32_t*>(corner),
                 static_cast<uint32_t>(s->pitch));
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    // The rows the picture spans, bars and all: the X server copies whole
    // rows of shared memory faster than a part of them.
    SDL_Rect band = {0, fit.y, s->w, fit.h};
    if (whole)
        SDL_UpdateWindowSurface(window);
    else if (fit.h > 0)
        SDL_UpdateWindowSurfaceRects(window, &band, 1);
}

}  // namespace

uint32_t present_window_flags()
{
    offers = desktop_offers();
    card_wanted = !stretch_only && card_worth_trying(offers, SDL_GetHint(SDL_HINT_RENDER_DRIVER));
    // High DPI: the window's buffer at the output's real pixel size, so
    // that a scaled desktop does not stretch (and blur) the picture again.
    return (card_wanted ? SDL_WINDOW_OPENGL : 0) | SDL_WINDOW_ALLOW_HIGHDPI;
}

bool open_present(SDL_Window* w)
{
    close_present();
    window = w;
    if (!stretch_only) {
        if (card_wanted && (SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL) && open_card()) {
            chosen = Presenter::card;
            return true;
        }
        if (offers.window_pixels && open_processor()) {
            chosen = Presenter::processor;
            return true;
        }
    }
    chosen = Presenter::sdl_stretch;
    return open_sdl_stretch();
}

void present_screen(const uint8_t* screen, const RegisterColors colors, bool whole)
{
    if (chosen == Presenter::processor)
        present_pixels(screen, colors, whole);
    else if (renderer)
        present_texture(screen, colors);
}

void close_present()
{
    close_renderer();
    surface = nullptr;
    surface_pixels = nullptr;
    fit = FitRect{0, 0, 0, 0};
    window = nullptr;
}
