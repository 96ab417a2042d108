// empty_window.cpp - the peer of the window's start: the least an SDL
// program does to show a window as huewave's. SDL's video started with the
// window's hints, a full-screen window made with its flags, shown black
// once the plain SDL way (the window surface filled where the desktop
// lends one, a renderer cleared elsewhere); then it waits for a key or to
// be closed. The bench times its start to that showing beside huewave's
// start to its first frame, on the same desktop.
#include <cstdlib>
#include <cstring>

#include "SDL.h"

int main(int, char**)
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, std::getenv("WAYLAND_DISPLAY") ? "wayland,x11" : "x11",
                            SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_Rect desktop = {0, 0, 640, 480};
    SDL_GetDisplayBounds(0, &desktop);
    const bool x11 = std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0;
    const uint32_t flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Window* window =
        SDL_CreateWindow("empty", desktop.x, desktop.y, desktop.w, desktop.h, flags | (x11 ? 0 : SDL_WINDOW_OPENGL));
    if (!window)
        return 1;
    if (x11) {
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface)
            return 1;
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window);
    } else {
        SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
        if (!renderer)
            return 1;
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
    }
    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT && event.type != SDL_KEYDOWN) {
    }
    SDL_Quit();
    return 0;
}
