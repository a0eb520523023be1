#include "platform/FreedMemory.h"

#include <QTimer>
#include <malloc.h>

namespace {
// Above this a block gets its own mapping. Fixing it also stops the allocator from raising it after the
// first large free, which is what makes every later still land in a pool that is never returned.
constexpr int mappedBlockBytes = 512 * 1024;
// Every thread that allocates gets a pool of its own, the UI thread included, and no two share one.
// Pools are locked while in use, and the allocator maps a large block while it holds its pool's lock:
// a worker that shares the UI thread's pool (as it must once pools are fewer than threads) makes the UI
// thread wait for it, and a worker runs below the UI thread's priority, so on a busy machine that wait
// lasts as long as the machine keeps the worker from running (seen: 120 ms while a large photo was
// encoded). What the pools keep after a burst is trimmed once it settles (releaseSoon).
constexpr int allocatorPools = 256;
constexpr int settleMs = 3000;
} // namespace

void FreedMemory::configureAllocator() {
    mallopt(M_MMAP_THRESHOLD, mappedBlockBytes);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedBlockBytes);
    mallopt(M_ARENA_MAX, allocatorPools);
}

void FreedMemory::releaseSoon() {
    static QTimer* timer = [] {
        auto* t = new QTimer;
        t->setSingleShot(true);
        t->setInterval(settleMs);
        QObject::connect(t, &QTimer::timeout, [] { malloc_trim(0); });
        return t;
    }();
    timer->start();
}
