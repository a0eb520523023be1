#pragma once

#include "platform/BackgroundThread.h"
#include <QCoreApplication>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

// Waits with the event loop running until the condition holds. Qt's QTRY_* macros report to QTest's own
// result log and merely return from the test body on a time-out, so under GoogleTest a condition that
// never held would pass; these fail the test instead.
#define GF_TRY_VERIFY_WITH_TIMEOUT(cond, ms)                                                                           \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << "never held: " #cond
#define GF_TRY_VERIFY(cond) GF_TRY_VERIFY_WITH_TIMEOUT(cond, 30000)
#define GF_TRY_COMPARE_WITH_TIMEOUT(actual, expected, ms)                                                              \
    do {                                                                                                               \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, ms);                                             \
        ASSERT_EQ(actual, expected);                                                                                   \
    } while (false)
#define GF_TRY_COMPARE(actual, expected) GF_TRY_COMPARE_WITH_TIMEOUT(actual, expected, 30000)

namespace Eventually {
// Lets every task already handed to the shared thread pool end and delivers what they posted back to
// this thread, again while that starts more. A check that "a late result changed nothing" judges after
// this instead of after a guessed time. False when work was still running after the bound.
inline bool poolWorkSettled(int ms = 30000) {
    for (int round = 0; round < 50; ++round) {
        if (!BackgroundThread::waitForPools(ms))
            return false;
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (BackgroundThread::pool().activeThreadCount() == 0 &&
            QThreadPool::globalInstance()->activeThreadCount() == 0)
            return true;
    }
    return false;
}

namespace Detail {
inline void turnAfter(std::shared_ptr<int> left) {
    if (--*left <= 0)
        return;
    QTimer::singleShot(0, qApp, [left] { turnAfter(left); });
}
} // namespace Detail

// Runs the event loop until what is queued now has run, and then the zero-time timers and posted calls
// that work starts, for `turns` rounds: work handed back "on the next turn" has ended, without a guessed
// time. False when the bound passed first.
inline bool queuedWorkRan(int turns = 3, int ms = 30000) {
    const auto left = std::make_shared<int>(turns + 1);
    QTimer::singleShot(0, qApp, [left] { Detail::turnAfter(left); });
    return QTest::qWaitFor([left] { return *left <= 0; }, ms);
}
} // namespace Eventually
