#pragma once

#include <QByteArray>
#include <QList>
#include <QThreadPool>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

class QImage;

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

// Hands the pages of memory that no one will read again back to the system a few megabytes at a time;
// freeing it afterwards is then quick. While one thread of the process unmaps memory, every other thread
// of it that maps or unmaps memory waits, the UI thread among them (it does whenever it paints into a
// new picture or lets go of one): unmapping a photo-sized picture at once held them 16 to 30 ms on a
// quiet machine and 170 ms on a busy one; a few megabytes at a time, a fraction of a millisecond.
void returnPages(void* data, size_t bytes);

// The same for what `value` holds: a picture or bytes of which it holds the last reference (a picture
// whose pixels are its own, as every decoded, converted, scaled or painted one is, not one made over a
// buffer someone else keeps), what an optional, a pair, a list or a sole shared owner holds, and what a type
// names through a returnPages() member of its own. Anything else is left as it is.
void returnPagesOf(QImage& image);
void returnPagesOf(QByteArray& bytes);
template <typename T> void returnPagesOf(std::optional<T>& value);
template <typename A, typename B> void returnPagesOf(std::pair<A, B>& value);
template <typename T> void returnPagesOf(QList<T>& value);
template <typename T> void returnPagesOf(std::shared_ptr<T>& value);
template <typename T> void returnPagesOf(T& value);

template <typename T> void returnPagesOf(std::optional<T>& value) {
    if (value)
        returnPagesOf(*value);
}
template <typename A, typename B> void returnPagesOf(std::pair<A, B>& value) {
    returnPagesOf(value.first);
    returnPagesOf(value.second);
}
template <typename T> void returnPagesOf(QList<T>& value) {
    if (value.isDetached()) // a shared list's items are another's too (and going through them would copy it)
        for (T& item : value)
            returnPagesOf(item);
}
template <typename T> void returnPagesOf(std::shared_ptr<T>& value) {
    if (value && value.use_count() == 1)
        returnPagesOf(*value);
}
template <typename T> void returnPagesOf(T& value) {
    if constexpr (requires { value.returnPages(); })
        value.returnPages();
}

// Lets go of `value` on the pool. Where it holds the last reference to a photo-sized picture or its
// bytes, handing hundreds of megabytes back to the system holds the thread that frees them for tens of
// milliseconds, every window waiting when that thread is the UI thread; the pool hands them back in
// steps (returnPagesOf). The caller keeps no copy.
template <typename T> void releaseOnPool(T&& value) {
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    pool().start([held = std::move(held)]() mutable {
        returnPagesOf(*held);
        held.reset();
    });
}

// Waits until every pool (the program's, the named ones, Qt's global one) is idle, at most `ms`
// milliseconds in all; false when work was still running.
bool waitForPools(int ms);
} // namespace BackgroundThread
