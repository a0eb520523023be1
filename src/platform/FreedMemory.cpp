#include "platform/FreedMemory.h"

#include <QTimer>
#include <malloc.h>

namespace {
// Above this a block gets its own mapping. Fixing it also stops the allocator from raising it after the
// first large free, which is what makes every later still land in a pool that is never returned.
constexpr int mappedBlockBytes = 512 * 1024;
// Every thread that allocates gets a pool of its own, up to eight per core. Text recognition, encoding
// and the history run on many short-lived threads, and what a burst of them leaves alive (a cache
// entry, a string) pins each pool's pages long after the burst: tens of megabytes spread over a
// couple of dozen pools, which trimming cannot return. Two pools hold the same work without a
// measurable slowdown, since those threads spend their time computing, not allocating.
constexpr int allocatorPools = 2;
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
