#include "frame_pace.h"

#include <cstddef>

std::vector<int64_t> frame_refreshes(uint16_t frame_delay_ms, int frames)
{
    // The run as the window sees it: the mode set starts the refreshes,
    // the ramp shows at the next one, the picture takes no time, and then
    // every frame waits its delay before its load.
    RefreshClock clock;
    start_refreshes(clock, 0);
    int64_t now = next_refresh(clock, 0);
    std::vector<int64_t> shown;
    shown.reserve(static_cast<size_t>(frames) + 1);
    for (int n = 0; n <= frames; ++n) {
        now = next_refresh(clock, now + frame_delay_ms * (refresh_ns_per_s / 1000));
        shown.push_back(clock.shown);
    }
    int64_t first = shown.front();
    for (int64_t& refresh : shown)
        refresh -= first;
    return shown;
}
