#include "platform/FreedMemory.h"

#include <QTimer>
#include <malloc.h>

namespace {
// Above this a block gets its own mapping. Fixing it also stops the allocator from raising it after the
// first large free, which is what makes every later still land in a pool that is never returned.
constexpr int mappedBlockBytes = 512 * 1024;
constexpr int settleMs = 3000;
} // namespace

void FreedMemory::configureAllocator() {
    mallopt(M_MMAP_THRESHOLD, mappedBlockBytes);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedBlockBytes);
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
