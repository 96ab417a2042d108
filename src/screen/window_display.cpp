// window_display.cpp - the desktop window (not built yet: never available).
#include "screen/display.h"

static bool unavailable() { return false; }

const Display window_display = {"window", unavailable, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
