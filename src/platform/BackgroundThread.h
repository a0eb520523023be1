#pragma once

#include <QThreadPool>
#include <memory>
#include <utility>

// Scheduling of the program's own threads: the UI thread comes first, work on other threads after it.
namespace BackgroundThread {
// Lowers the calling thread's CPU priority (Linux niceness 10) so that the UI thread and the user's
// other programs come first. Threads it starts afterwards inherit the lower priority. It cannot be
// raised again, so call it only on threads that serve background work alone.
void lowerCurrentThreadPriority();

// Makes all of a pool's threads now, below the UI thread (niceness 5: work the user waits for, such as
// encoding a save, still comes before chores), and keeps them for the whole run. A thread inherits
// the priority of the thread that makes it, and a pool makes its threads in whichever thread hands it
// work, usually the UI thread; so they are made here by a thread that has the lower priority. Call it
// once at launch, before the pool is given work.
void lowerPoolPriority(QThreadPool& pool);

// The pool for the program's own work handed off the UI thread (loading, decoding, encoding, writing).
// Qt's global pool is left to Qt: it splits a large image's conversion or smooth scaling over that pool
// while the calling thread, often the UI thread, waits for the pieces; queued behind the program's
// work they would keep a window waiting.
QThreadPool& pool();

// A pool of the program's own for one kind of work, made on first use and kept for the run (one
// thread keeps its jobs in the order they were handed in). waitForPools waits for it with the others.
QThreadPool& namedPool(const char* name, int maxThreads);

// Lets go of `value` on the pool. Where it holds the last reference to a photo-sized picture or its
// bytes, handing hundreds of megabytes back to the system holds the thread that frees them for tens of
// milliseconds, every window waiting when that thread is the UI thread. The caller keeps no copy.
template <typename T> void releaseOnPool(T&& value) {
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    pool().start([held = std::move(held)]() mutable { held.reset(); });
}

// Waits until every pool (the program's, the named ones, Qt's global one) is idle, at most `ms`
// milliseconds in all; false when work was still running.
bool waitForPools(int ms);
} // namespace BackgroundThread
