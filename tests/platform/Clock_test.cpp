/*
 * Checks how sleeps taken from Clock::shared() end while a FakeClock exists. sleepInto stores a
 * sleep's result in an optional: empty while it is pending, true once its time has come, false
 * when it was cancelled. The tests move time with advance, and spin then runs the event loop so
 * that woken coroutines can resume.
 */
#include "FakeClock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
// out is held by reference across the suspension, so the caller's optional must outlive the sleep.
QCoro::Task<void> sleepInto(Clock& clock, qint64 ms, CancellationToken token, std::optional<bool>& out) {
    out = co_await clock.sleep(ms, token);
}
void spin() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

TEST(FakeClock, SleepEndsWhenTimeIsAdvancedOrTheTokenIsCancelled) {
    FakeClock clock;
    std::optional<bool> first, second;
    CancellationToken keep, cancel;
    auto t1 = sleepInto(Clock::shared(), 1000, keep, first);
    auto t2 = sleepInto(Clock::shared(), 86'400'000, cancel, second);
    spin();
    EXPECT_FALSE(first.has_value());
    // 999 of 1000 ms leaves the sleep pending; one more millisecond ends it.
    clock.advance(999);
    spin();
    EXPECT_FALSE(first.has_value());
    clock.advance(1);
    spin();
    EXPECT_EQ(first, true);
    EXPECT_FALSE(second.has_value());
    cancel.cancel();
    spin();
    EXPECT_EQ(second, false);
    EXPECT_EQ(clock.pendingSleeps(), 0);
}

TEST(FakeClock, SleepsPendingWhenTheClockGoesEndAsCancelled) {
    // One sleep is woken just before the clock goes and resumes after it; another is still waiting.
    std::optional<bool> woken, waiting;
    CancellationToken token;
    std::optional<QCoro::Task<void>> t1, t2;
    {
        FakeClock clock;
        t1.emplace(sleepInto(Clock::shared(), 10, token, woken));
        t2.emplace(sleepInto(Clock::shared(), 86'400'000, token, waiting));
        clock.advance(10);
    }
    spin();
    EXPECT_EQ(woken, false);
    EXPECT_EQ(waiting, false);
}
