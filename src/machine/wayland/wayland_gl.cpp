// wayland_gl.cpp - the screen as a texture, scaled by OpenGL ES 2.
#include "machine/wayland/wayland_gl.h"

#include <cstring>

#include <dirent.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <wayland-egl.h>

#include "common/screen_buffer.h"
#include "machine/host/software_rasteriser.h"

namespace {

// Uploads an indexed screen as one small texture and has EGL and OpenGL ES 2 stretch it over a
// Wayland surface. The handles here are shared by the functions below: open_gl stores the size and
// has start build display, context, window and program in that order, draw_gl then relies on the
// program, vertex buffer and texture that make_program left bound, and close_gl takes it down. A
// draw needs an open_gl that returned true, with its context still current on the calling thread.
EGLDisplay egl_display = EGL_NO_DISPLAY;
EGLContext context = EGL_NO_CONTEXT;
EGLSurface egl_surface = EGL_NO_SURFACE;
wl_egl_window* window;
GLuint program, texture, buffer;
int32_t surface_w, surface_h;
// Holds the frame as colour words between the index lookup and the upload; draw_gl refills it for
// each frame.
uint32_t texels[screen_width * screen_height];

const char* const vertex_source =
    "attribute vec2 corner;\n"
    "varying vec2 at;\n"
    "void main() {\n"
    "    at = vec2(corner.x, 1.0 - corner.y);\n"
    "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";
// The texels are 0x00RRGGBB words, which OpenGL ES reads as B, G, R bytes.
const char* const fragment_source =
    "precision mediump float;\n"
    "varying vec2 at;\n"
    "uniform sampler2D screen;\n"
    "void main() {\n"
    "    gl_FragColor = vec4(texture2D(screen, at).bgr, 1.0);\n"
    "}\n";

// Gives 0 when the source does not compile, a name GL never hands out for a real shader, so the
// caller can test it as false.
GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool make_program()
{
    GLuint vertex = compile(GL_VERTEX_SHADER, vertex_source);
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragment_source);
    if (!vertex || !fragment)
        return false;
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Takes effect only at the next link, so it has to come before glLinkProgram; it ties corner
    // to attribute 0, which is fed below.
    glBindAttribLocation(program, 0, "corner");
    glLinkProgram(program);
    // Both are still attached, so GL only marks them and frees them along with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
        return false;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "screen"), 0);

    // A strip over the unit square. Corner (0, 0) lands at position (-1, -1), bottom left, with
    // texture coordinate (0, 1), the last screen row, so the picture stands upright.
    static const GLfloat corners[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);

    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // ES 2 samples a texture whose sides are not powers of two, such as 320x200, only with clamped
    // edges and no mipmap filter; otherwise it reads as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Null only reserves the storage; draw_gl fills it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, screen_width, screen_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glClearColor(0, 0, 0, 1);
    return glGetError() == GL_NO_ERROR;
}

EGLDisplay wayland_egl_display(wl_display* display)
{
    auto get_platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display)
        return get_platform_display(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
    return eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
}

bool start(wl_display* display, wl_surface* surface, GlChoice choice)
{
    egl_display = wayland_egl_display(display);
    if (egl_display == EGL_NO_DISPLAY || !eglInitialize(egl_display, nullptr, nullptr))
        return false;
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return false;
    const EGLint config_wanted[] = {
        EGL_SURFACE_TYPE,    EGL_WINDOW_BIT,     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config;
    EGLint found = 0;
    if (!eglChooseConfig(egl_display, config_wanted, &config, 1, &found) || found < 1)
        return false;
    const EGLint context_wanted[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context = eglCreateContext(egl_display, config, EGL_NO_CONTEXT, context_wanted);
    if (context == EGL_NO_CONTEXT)
        return false;
    window = wl_egl_window_create(surface, surface_w, surface_h);
    if (!window)
        return false;
    egl_surface = eglCreateWindowSurface(egl_display, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
    if (egl_surface == EGL_NO_SURFACE || !eglMakeCurrent(egl_display, egl_surface, egl_surface, context))
        return false;
    // The pace is the program's own, the compositor's frame callbacks
    // asked for by the display: a swap never waits for one.
    eglSwapInterval(egl_display, 0);
    // The renderer's name can be asked for only once a context is current, hence a check this
    // late.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (choice != GlChoice::always && (!renderer || is_software_rasteriser(renderer)))
        return false;
    return make_program();
}

}  // namespace

GlChoice gl_choice(const char* setting, bool render_node)
{
    if (setting && std::strcmp(setting, "1") == 0)
        return GlChoice::always;
    if (setting && std::strcmp(setting, "0") == 0)
        return GlChoice::never;
    // Unset, or any other text such as "yes", leaves it to the render node.
    return render_node ? GlChoice::if_card : GlChoice::never;
}

bool system_has_render_node()
{
    DIR* dri = opendir("/dev/dri");
    if (!dri)
        return false;
    bool found = false;
    // Seven is the length of the prefix: renderD128 matches, card0 does not.
    while (dirent* entry = readdir(dri))
        if (std::strncmp(entry->d_name, "renderD", 7) == 0)
            found = true;
    closedir(dri);
    return found;
}

bool open_gl(wl_display* display, wl_surface* surface, int32_t width, int32_t height, GlChoice choice)
{
    if (choice == GlChoice::never)
        return false;
    // Stored first because start sizes the EGL window from them.
    surface_w = width;
    surface_h = height;
    if (start(display, surface, choice))
        return true;
    // start may stop at any step; close_gl tests the handles one by one, so a half-built state
    // comes down too.
    close_gl(true);
    return false;
}

void resize_gl(int32_t width, int32_t height)
{
    if (window && (width != surface_w || height != surface_h))
        wl_egl_window_resize(window, width, height, 0, 0);
    // Kept even with no window open; draw_gl works out its viewports from these.
    surface_w = width;
    surface_h = height;
}

void draw_gl(const uint8_t* screen, const RegisterColors colors, const FitRect& picture)
{
    indices_to_pixels(screen, screen_width * screen_height, colors, texels);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, screen_width, screen_height, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glViewport(0, 0, surface_w, surface_h);
    // A clear ignores the viewport and fills the whole surface, which blackens the border round
    // the picture.
    glClear(GL_COLOR_BUFFER_BIT);
    // OpenGL counts rows from the bottom.
    glViewport(picture.x, surface_h - picture.y - picture.h, picture.w, picture.h);
    // With surface_h 1000, picture.y 10 and picture.h 900, the viewport starts 90 rows from the
    // bottom, leaving 10 above.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    eglSwapBuffers(egl_display, egl_surface);
}

void close_gl(bool connection_alive)
{
    if (egl_display != EGL_NO_DISPLAY && connection_alive) {
        // Released first, since EGL puts off destroying a surface or context that is still
        // current.
        eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (egl_surface != EGL_NO_SURFACE)
            eglDestroySurface(egl_display, egl_surface);
        if (context != EGL_NO_CONTEXT)
            eglDestroyContext(egl_display, context);
        eglTerminate(egl_display);
    }
    // Comes after the EGL surface that draws through it.
    if (window && connection_alive)
        wl_egl_window_destroy(window);
    // Reset in either case, so a second call finds nothing to release.
    egl_display = EGL_NO_DISPLAY;
    context = EGL_NO_CONTEXT;
    egl_surface = EGL_NO_SURFACE;
    window = nullptr;
    program = texture = buffer = 0;
}
