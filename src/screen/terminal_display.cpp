// terminal_display.cpp - the text terminal (not built yet: never available).
#include "screen/display.h"

static bool unavailable() { return false; }

const Display terminal_display = {"terminal", unavailable, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
