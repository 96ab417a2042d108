// web_platform.cpp - around the run: nothing to prepare before it (the
// page has read the command line from its address); after it, the page's
// text screen.
#include <emscripten/emscripten.h>

#include "common/settings.h"
#include "machine/platform.h"
#include "machine/web/web_page.h"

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
