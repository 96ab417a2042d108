// web_platform.cpp - around the run: nothing to prepare before it (the
// page has read the command line from its address); after it, the page's
// text screen. The page runs the program again in the same document, each
// run from the settings' defaults, as a fresh page would.
#include <emscripten/emscripten.h>

#include "common/settings.h"
#include "machine/host/host_screen.h"
#include "machine/host/key_queue.h"
#include "machine/platform.h"
#include "machine/web/web_page.h"

// Keys left over from the last run (typed after the one that ended it) are
// not the next run's.
extern "C" EMSCRIPTEN_KEEPALIVE void web_prepare_run()
{
    reset_settings();
    while (key_queued())
        take_key();
}

// The screen as the run left it: the picture this page shows.
extern "C" EMSCRIPTEN_KEEPALIVE const uint8_t* web_screen()
{
    return host_screen();
}

PlatformStart start_platform(int&, char**&)
{
    return PlatformStart::run;
}

void finish_platform()
{
    page_show_after_run(picture_path);
}

// The picture path the command line chose, for a file dropped on the page.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_picture_path()
{
    return picture_path;
}
