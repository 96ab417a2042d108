// The 70 Hz refresh a display keeps: a load shows at the next refresh,
// never twice at one, and painting shows once per refresh passed.
#include <gtest/gtest.h>

#include "machine/host/refresh_clock.h"

namespace {

const int64_t ms = 1000000;

TEST(RefreshClock, LoadsShowAtTheNextRefreshNeverTwiceAtOne)
{
    RefreshClock clock;
    start_refreshes(clock, 1000 * ms);
    const struct {
        int64_t now_ms, shows_at_ns;
    } loads[] = {
        {1000, 1000 * ms + 14285714},   // refresh 1, 1/70 s after the mode set
        {1000, 1000 * ms + 28571428},   // at the same instant: the one after
        {1001, 1000 * ms + 42857142},   // still early: no refresh is shown twice
        {1100, 1000 * ms + 114285714},  // late, at refresh 7: refresh 8
        {1500, 1000 * ms + 514285714},  // far behind: the next one, none caught up
    };
    for (const auto& load : loads)
        EXPECT_EQ(next_refresh(clock, load.now_ms * ms), load.shows_at_ns) << load.now_ms;
}

TEST(RefreshClock, PaintingShowsOncePerRefreshPassed)
{
    RefreshClock clock;
    start_refreshes(clock, 0);
    EXPECT_FALSE(refresh_passed(clock, 10 * ms));  // refresh 0 is the mode set's
    EXPECT_TRUE(refresh_passed(clock, 15 * ms));
    EXPECT_FALSE(refresh_passed(clock, 20 * ms));
    EXPECT_TRUE(refresh_passed(clock, 100 * ms));
    EXPECT_EQ(next_refresh(clock, 100 * ms), 8 * 1000000000ll / 70);  // refresh 7 is shown: the next
}

TEST(RefreshClock, AShowThatOutlastsItsRefreshLeavesThePainterTheNext)
{
    RefreshClock clock;
    start_refreshes(clock, 0);
    ASSERT_TRUE(refresh_passed(clock, 15 * ms));   // refresh 1 begins a slow show
    shown_until(clock, 45 * ms);                   // which ends in refresh 3
    EXPECT_FALSE(refresh_passed(clock, 50 * ms));  // not shown again at once
    EXPECT_TRUE(refresh_passed(clock, 58 * ms));   // refresh 4
    shown_until(clock, 20 * ms);                   // an earlier end changes nothing
    EXPECT_FALSE(refresh_passed(clock, 58 * ms));
}

}  // namespace
