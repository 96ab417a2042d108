// The 70 Hz pacing of a self-refreshing display on a clock of the test's
// own: a frame loop's delay keeps the refreshes it asks for however long
// the display's show and its wake-ups take, while the program's own work
// still counts.
#include <gtest/gtest.h>

#include "machine/host/host_break.h"
#include "machine/host/host_clock.h"
#include "machine/host/refresh_pacing.h"

namespace {

const int64_t ms = ns_per_ms;

// The display under test: every wake comes wake_late after its deadline,
// every show takes show_cost.
int64_t clock_now;
int64_t wake_late, show_cost;
int64_t stall_once;  // added to the next wake alone
int shows;

void no_events() {}
void sleep_until(int64_t deadline)
{
    if (clock_now < deadline)
        clock_now = deadline + wake_late + stall_once;
    stall_once = 0;
}
void show()
{
    ++shows;
    clock_now += show_cost;
}

// Refreshes a frame takes: frames of cycle_palette's shape (delay, then
// the register load) with work_ns of the program's own between them.
double refreshes_per_frame(uint16_t delay, int64_t work_ns)
{
    RefreshPacing pacing = {no_events, sleep_until, show, false, {}, 0};
    clock_now = 5 * ms;
    start_showing(pacing);
    const int frames = 140;
    for (int i = 0; i < frames; ++i) {
        paced_delay_ms(pacing, delay);
        show_at_next_refresh(pacing);
        clock_now += work_ns;
    }
    return static_cast<double>(pacing.clock.shown) / frames;
}

struct PaceCase {
    const char* name;
    uint16_t delay_ms;
    int64_t wake_late, show_cost, work;
    double refreshes;  // a frame takes
};

void PrintTo(const PaceCase& c, std::ostream* out)
{
    *out << c.name;
}

class PacedFrames : public testing::TestWithParam<PaceCase> {};

TEST_P(PacedFrames, TakeTheRefreshesTheirDelayAsksFor)
{
    const PaceCase& c = GetParam();
    wake_late = c.wake_late;
    show_cost = c.show_cost;
    EXPECT_NEAR(refreshes_per_frame(c.delay_ms, c.work), c.refreshes, 0.01);
}

INSTANTIATE_TEST_SUITE_P(RefreshPacing, PacedFrames,
                         testing::Values(
                             // No delay: one frame a refresh, however slow the show.
                             PaceCase{"default", 0, 1 * ms, 6 * ms, 0, 1},
                             // -F: 10 ms fits in a refresh when the show's time is not counted
                             // (counted, 1 + 5 + 10 + 1 ms would take two refreshes a frame).
                             PaceCase{"F_quick_display", 10, 0, 0, 0, 1},
                             PaceCase{"F_slow_show_late_wake", 10, 1 * ms, 5 * ms, 0, 1},
                             // ... and when the delay's wait returns after the refresh
                             // it ended in, its load still shows at that refresh.
                             PaceCase{"F_wake_past_the_refresh", 10, 5 * ms, 2 * ms, 0, 1},
                             // A show longer than the delay: no wait, a refresh a frame.
                             PaceCase{"F_show_longer_than_the_delay", 10, 0, 12 * ms, 0, 1},
                             // ... but the program's own work is its time: 10 ms of work and 10
                             // ms of delay are more than a refresh.
                             PaceCase{"F_program_work_counts", 10, 1 * ms, 5 * ms, 10 * ms, 2},
                             // -M and -S: 60 and 150 ms end in the 5th and 11th refresh.
                             PaceCase{"M", 60, 1 * ms, 5 * ms, 0, 5}, PaceCase{"S", 150, 1 * ms, 5 * ms, 0, 11}),
                         [](const testing::TestParamInfo<PaceCase>& info) { return std::string(info.param.name); });

TEST(RefreshPacing, AStallIsNotMadeUpInABurstOfFrames)
{
    RefreshPacing pacing = {no_events, sleep_until, show, false, {}, 0};
    wake_late = 1 * ms;
    show_cost = 2 * ms;
    clock_now = 0;
    start_showing(pacing);
    auto frame = [&] {
        paced_delay_ms(pacing, 10);
        show_at_next_refresh(pacing);
    };
    for (int i = 0; i < 10; ++i)
        frame();
    stall_once = 1000 * ms;  // the machine stops for a second in a delay
    frame();
    int64_t resumed = clock_now;
    for (int i = 0; i < 7; ++i)
        frame();
    EXPECT_GT(clock_now - resumed, 6 * 1000 * ms / 70) << "seven frames after the stall took a refresh each";
}

TEST(RefreshPacing, ADelayNotAfterALoadIsWholeFromNow)
{
    RefreshPacing pacing = {no_events, sleep_until, show, false, {}, 0};
    wake_late = 0;
    show_cost = 5 * ms;
    clock_now = 0;
    start_showing(pacing);
    show_at_next_refresh(pacing);
    paced_delay_ms(pacing, 10);  // the load's show is not counted once ...
    int64_t start = clock_now;
    paced_delay_ms(pacing, 10);  // ... and never twice
    EXPECT_EQ(clock_now - start, 10 * ms);
}

}  // namespace

// The system's part: no breaks here.
void install_break_handlers() {}
bool break_pending()
{
    return false;
}
bool take_break()
{
    return false;
}
int64_t now_ns()
{
    return clock_now;
}
void sleep_until_ns(int64_t deadline)
{
    sleep_until(deadline);
}
