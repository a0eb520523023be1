#include "platform/BackgroundThread.h"

#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {
int ownNiceness() {
    return ::getpriority(PRIO_PROCESS, id_t(::gettid()));
}
} // namespace

// Every thread of a lowered pool runs below the thread that hands it work, even when that thread (the
// UI thread) hands it the work that makes the pool grow to all its threads, and later again.
TEST(BackgroundThread, EveryThreadOfALoweredPoolRunsBelowTheUIThread) {
    ASSERT_EQ(ownNiceness(), 0) << "the test runs at the normal priority";
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    BackgroundThread::lowerPoolPriority(pool);
    EXPECT_EQ(ownNiceness(), 0) << "the caller keeps its priority";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // All threads at once: each task holds its thread until every one has started.
        QMutex mutex;
        QSet<int> niceness;
        QAtomicInt started = 0;
        // Handed over with start() and waited for on a semaphore: waiting on a future may run a queued
        // task on the waiting thread itself, and waitForDone() ends the pool's threads.
        QSemaphore finished;
        for (int i = 0; i < pool.maxThreadCount(); ++i)
            pool.start([&] {
                started.fetchAndAddOrdered(1);
                while (started.loadAcquire() < pool.maxThreadCount())
                    QThread::yieldCurrentThread();
                const QMutexLocker lock(&mutex);
                niceness << ownNiceness();
                finished.release();
            });
        ASSERT_TRUE(finished.tryAcquire(pool.maxThreadCount(), 30000));
        EXPECT_EQ(niceness, QSet<int>{5});
    }
}
