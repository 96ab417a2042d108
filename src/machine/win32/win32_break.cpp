// win32_break.cpp - breaks from outside on Windows: none as signals.
//
// A window program has no console and hears no break signals: closing the
// window and the end of the session come as its messages, read as keys.
#include "machine/host/host_break.h"

void install_break_handlers() {}
bool break_pending()
{
    return false;
}
bool take_break()
{
    return false;
}
