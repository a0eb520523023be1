#include "platform/BackgroundThread.h"

#include <QImage>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <atomic>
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
                {
                    const QMutexLocker lock(&mutex);
                    niceness << ownNiceness();
                }
                // Released once the lock is given back: the test's locals end once all have been.
                finished.release();
            });
        ASSERT_TRUE(finished.tryAcquire(pool.maxThreadCount(), 30000));
        EXPECT_EQ(niceness, QSet<int>{5});
    }
}

// Qt splits a large image's conversion and smooth scaling over its global pool while the calling thread
// waits for the pieces. With every thread of the program's pool busy (a history opening, a save
// encoding), the UI thread still converts and scales at once: the program's work never takes those
// threads.
TEST(BackgroundThread, TheUIThreadsImageWorkNeverWaitsForTheProgramsOwnWork) {
    QThreadPool& pool = BackgroundThread::pool();
    const int threads = pool.maxThreadCount();
    QSemaphore release;
    QAtomicInt held = 0;
    QAtomicInt endedUnreleased = 0;
    for (int i = 0; i < threads; ++i)
        pool.start([&] {
            held.fetchAndAddOrdered(1);
            // Released once the UI thread's work is done; ending here any earlier means that work
            // waited for this thread.
            if (!release.tryAcquire(1, 20000))
                endedUnreleased.fetchAndAddOrdered(1);
        });
    for (int spin = 0; held.loadAcquire() < threads && spin < 30000; ++spin)
        QThread::msleep(1);
    ASSERT_EQ(held.loadAcquire(), threads) << "the program's pool was not held";

    QImage photo(4032, 3024, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    const QImage converted = photo.convertToFormat(QImage::Format_RGB888);
    const QImage scaled = photo.scaled(1600, 1200, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const int endedEarly = endedUnreleased.loadAcquire();
    release.release(threads);
    ASSERT_TRUE(BackgroundThread::waitForPools(60000));
    EXPECT_EQ(endedEarly, 0) << "the UI thread's image work waited for the program's pool";
    EXPECT_EQ(converted.pixelColor(2000, 1500), QColor(30, 120, 200));
    EXPECT_EQ(scaled.size(), QSize(1600, 1200));
}

// A test's settings, and whatever else it frees at its end, go only once every pool is idle: the
// program's own pool and each named one alike (a history's maintenance thread opens a store that reads
// the settings).
TEST(BackgroundThread, WaitingForThePoolsWaitsForEveryNamedPool) {
    std::atomic<bool> release{false}, finished{false};
    QThreadPool& named = BackgroundThread::namedPool("TestChores", 1);
    EXPECT_EQ(&named, &BackgroundThread::namedPool("TestChores", 1)) << "one pool per name";
    named.start([&] {
        while (!release.load())
            QThread::yieldCurrentThread();
        finished = true;
    });
    EXPECT_FALSE(BackgroundThread::waitForPools(50)) << "work still running on a named pool";
    release = true;
    EXPECT_TRUE(BackgroundThread::waitForPools(60000));
    EXPECT_TRUE(finished.load());
}

// A picture, bytes or a list let go of on the pool hand their pages back to the system first; never
// where another still holds them: the copy a window still shows, bytes someone else keeps, a list
// shared with another keep every byte.
TEST(BackgroundThread, WhatAnotherStillHoldsKeepsItsContentsWhenACopyIsLetGoOfOnThePool) {
    QImage picture(3000, 2000, QImage::Format_ARGB32_Premultiplied); // 24 MB: several steps of pages
    picture.fill(qRgba(10, 20, 30, 255));
    const QList<QImage> shown{picture.copy()}; // a picture of its own, held by the list alone
    QByteArray bytes(24 << 20, 'x');
    static const QByteArray kept(16 << 20, 'k');
    const QByteArray borrowed = QByteArray::fromRawData(kept.constData(), kept.size());

    QImage pictureCopy = picture;
    QList<QImage> listCopy = shown;
    QByteArray bytesCopy = bytes;
    BackgroundThread::releaseOnPool(std::move(pictureCopy));
    BackgroundThread::releaseOnPool(std::pair(std::move(listCopy), std::optional(std::move(bytesCopy))));
    BackgroundThread::releaseOnPool(QByteArray(borrowed));
    ASSERT_TRUE(BackgroundThread::waitForPools(30000));

    const auto allOf = [](const QImage& image, QRgb pixel) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != pixel)
                    return false;
        return true;
    };
    EXPECT_TRUE(allOf(picture, qRgba(10, 20, 30, 255))) << "the picture a copy of which was let go of";
    EXPECT_TRUE(allOf(shown.first(), qRgba(10, 20, 30, 255))) << "the list a copy of which was let go of";
    EXPECT_EQ(bytes.count('x'), bytes.size()) << "the bytes a copy of which were let go of";
    EXPECT_EQ(kept.count('k'), kept.size()) << "the bytes another's were borrowed from";
}
