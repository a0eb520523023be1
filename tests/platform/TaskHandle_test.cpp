#include "FakeClock.h"
#include "platform/TaskHandle.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
QCoro::Task<> loop(CancellationToken token, int& passes) {
    while (!token.isCancelled()) {
        ++passes;
        const bool slept = co_await Clock::shared().sleep(1000, token);
        if (!slept)
            co_return;
    }
}
void spin() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
} // namespace

TEST(TaskHandle, CancelEndsTheCoroutineAtItsNextAwait) {
    FakeClock clock;
    int passes = 0;
    {
        TaskHandle handle;
        handle.start([&](CancellationToken token) { return loop(token, passes); });
        spin();
        EXPECT_EQ(passes, 1);
        clock.advance(1000);
        spin();
        EXPECT_EQ(passes, 2);
        EXPECT_TRUE(handle.isActive());
    } // destroying the handle cancels
    spin();
    EXPECT_EQ(clock.pendingSleeps(), 0);
    clock.advance(5000);
    spin();
    EXPECT_EQ(passes, 2);
}

namespace {
QCoro::Task<> sleepOnce(CancellationToken token, bool failAfterwards) {
    const bool slept = co_await Clock::shared().sleep(1000, token);
    if (slept && failAfterwards)
        throw std::runtime_error("the request failed");
}
} // namespace

// A caller that starts work only when none is running (a pane loading its figures on every show) must be
// able to start again once the first run has ended, whether it succeeded or failed.
TEST(TaskHandle, IsActiveOnlyUntilTheTaskHasFinished) {
    for (const bool fails : {false, true}) {
        FakeClock clock;
        TaskHandle handle;
        EXPECT_FALSE(handle.isActive());
        handle.start([&](CancellationToken token) { return sleepOnce(token, fails); });
        spin();
        EXPECT_TRUE(handle.isActive()) << "fails=" << fails;
        clock.advance(1000);
        spin();
        EXPECT_FALSE(handle.isActive()) << "fails=" << fails;
        handle.start([&](CancellationToken token) { return sleepOnce(token, fails); });
        spin();
        EXPECT_TRUE(handle.isActive()) << "a second run after the first ended, fails=" << fails;
        handle.cancel();
        EXPECT_FALSE(handle.isActive());
    }
}
