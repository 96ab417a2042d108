// web_console.cpp - the keyboard: the page's keydown events into the key
// queue. Keys arrive only while the program waits (a refresh, a delay),
// so key_waiting never yields.
#include <emscripten/emscripten.h>

#include "machine/host/host_break.h"
#include "machine/host/key_queue.h"
#include "machine/services.h"
#include "machine/web/web_keys.h"
#include "machine/web/web_page.h"
#include "machine/web/web_video.h"

static char key_name[64];

// Where the page writes a keydown's `key` before it calls web_key_down.
extern "C" EMSCRIPTEN_KEEPALIVE char* web_key_buffer()
{
    return key_name;
}

// Returns true when the press yields a code (the page then keeps the
// browser from acting on it).
extern "C" EMSCRIPTEN_KEEPALIVE bool web_key_down(unsigned modifiers, bool keypad)
{
    key_name[sizeof key_name - 1] = '\0';
    PcCode code = pc_code_for_dom_key(key_name, modifiers, keypad);
    if (code == pc_nothing)
        return false;
    queue_pc_code(code);
    return true;
}

// A tap, a touch or a refused drop ends the run as a key does: the window
// takes closing itself as Esc, and so does the page.
extern "C" EMSCRIPTEN_KEEPALIVE void web_end_run()
{
    queue_key(27);
}

// A page has no break signal: closing it simply ends everything.
void install_break_handlers() {}
bool break_pending()
{
    return false;
}
bool take_break()
{
    return false;
}

bool key_waiting()
{
    return paced_key_waiting(web_pacing);
}

uint8_t read_key()
{
    return paced_read_key(web_pacing);
}
