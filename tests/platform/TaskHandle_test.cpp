#include "FakeClock.h"
#include "platform/TaskHandle.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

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
