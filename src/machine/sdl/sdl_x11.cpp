/*
 * Loads Xlib at run time and looks up the few functions it needs by name, for two separate jobs.
 * One installs process-wide error handlers, which pass a lost connection to the caller's function
 * and turn a failed request into a flag that is read and cleared later. The other opens a
 * short-lived connection and asks the server for the extensions through which a card is reached.
 */
#include "machine/sdl/sdl_x11.h"

#include <dlfcn.h>

#include <X11/Xlib.h>

static void (*connection_lost)();
static bool request_failed;

static int on_io_error(Display*)
{
    connection_lost();
    return 0;  // Xlib exits once this returns
}

static int on_request_error(Display*, XErrorEvent*)
{
    request_failed = true;
    return 0;
}

// SDL loads Xlib at run time by its library name; loaded here by the same
// name it is the same library, whose handlers SDL's calls will meet.
void watch_x_connection(void (*on_lost)())
{
    // This handle is not closed, so the library holding the handlers stays loaded.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib)
        return;
    auto set_io_handler = reinterpret_cast<XIOErrorHandler (*)(XIOErrorHandler)>(dlsym(xlib, "XSetIOErrorHandler"));
    auto set_handler = reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
    if (!set_io_handler || !set_handler)
        return;
    // Set before the handlers go in, because on_io_error calls it without a null test.
    connection_lost = on_lost;
    set_io_handler(on_io_error);
    set_handler(on_request_error);
}

bool take_x_request_failure()
{
    // Reading clears the flag, so several failures between two calls are reported as one.
    bool failed = request_failed;
    request_failed = false;
    return failed;
}

bool x_server_lends_card()
{
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib)
        return true;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(xlib, "XOpenDisplay"));
    auto query_extension =
        reinterpret_cast<Bool (*)(Display*, const char*, int*, int*, int*)>(dlsym(xlib, "XQueryExtension"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(xlib, "XCloseDisplay"));
    // Stays true if a function is missing from the library, as nothing could then be asked.
    bool lends = true;
    if (open_display && query_extension && close_display) {
        lends = false;
        if (Display* display = open_display(nullptr)) {
            static const char* const extensions[] = {"DRI3", "DRI2", "NV-GLX"};
            int opcode, event, error;
            // One extension is enough; once lends is true, the || skips the remaining queries.
            for (const char* extension : extensions)
                lends = lends || query_extension(display, extension, &opcode, &event, &error);
            close_display(display);
        }
    }
    dlclose(xlib);
    return lends;
}
