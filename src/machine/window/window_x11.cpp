/*
 * Replaces Xlib's two process-wide error handlers: one calls back on a lost connection, the other
 * sets a flag that reading clears.
 */
#include "machine/window/window_x11.h"

#include <X11/Xlib.h>

static void (*connection_lost)();
static bool request_failed;

static int on_io_error(Display*)
{
    connection_lost();
    return 0;  // not reached; Xlib would exit
}

static int on_request_error(Display*, XErrorEvent*)
{
    request_failed = true;
    return 0;
}

void watch_x_connection(void (*on_lost)())
{
    // Set before the handlers, as on_io_error calls through it.
    connection_lost = on_lost;
    XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_request_error);
}

bool take_x_request_failure()
{
    bool failed = request_failed;
    request_failed = false;
    return failed;
}
