#include "platform/BackgroundThread.h"

#include <QElapsedTimer>
#include <QList>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace BackgroundThread {
namespace {
void lowerCurrentThreadTo(int niceness) {
    // On Linux the niceness set for a thread id is that thread's own.
    const id_t thread = id_t(::gettid());
    if (::getpriority(PRIO_PROCESS, thread) < niceness)
        ::setpriority(PRIO_PROCESS, thread, niceness);
}
} // namespace

void lowerCurrentThreadPriority() {
    lowerCurrentThreadTo(10);
}

void lowerPoolPriority(QThreadPool& pool) {
    // Each first task waits until all have started, so that each gets a thread of its own; a pool that
    // was already busy gives fewer, and the wait ends after a moment all the same.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
    };
    const auto gate = std::make_shared<Gate>();
    const int count = pool.maxThreadCount();
    // A thread the pool let expire would be made again by whoever hands it work next.
    pool.setExpiryTimeout(-1);
    std::thread maker([&pool, gate, count] {
        lowerCurrentThreadTo(5);
        for (int i = 0; i < count; ++i) {
            pool.start([gate, count] {
                std::unique_lock lock(gate->mutex);
                ++gate->started;
                gate->changed.notify_all();
                gate->changed.wait_for(lock, std::chrono::seconds(2), [&] { return gate->started >= count; });
            });
        }
    });
    maker.join();
}

QThreadPool& pool() {
    static QThreadPool* const programPool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("ProgramWork"));
        return made;
    }();
    return *programPool;
}

void returnPages(void* data, size_t bytes) {
    // Pages wholly inside the buffer only: the ones at its ends may hold the allocator's own notes or a
    // neighbour's bytes. Freed afterwards, the buffer's contents no longer matter.
    constexpr size_t kStep = size_t(4) << 20;
    static const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    for (uintptr_t at = begin; at < end; at += kStep)
        ::madvise(reinterpret_cast<void*>(at), std::min<size_t>(kStep, end - at), MADV_DONTNEED);
}

void returnPagesOf(QByteArray& bytes) {
    // Shared, or someone else's (QByteArray::fromRawData), they are still read; data() would copy them.
    if (bytes.isDetached())
        returnPages(bytes.data(), size_t(bytes.size()));
}

namespace {
struct NamedPools {
    std::mutex mutex;
    std::map<std::string, QThreadPool*> byName;
};
NamedPools& namedPools() {
    static NamedPools* const pools = new NamedPools;
    return *pools;
}
} // namespace

QThreadPool& namedPool(const char* name, int maxThreads) {
    NamedPools& pools = namedPools();
    const std::lock_guard lock(pools.mutex);
    QThreadPool*& made = pools.byName[name];
    if (!made) {
        made = new QThreadPool;
        made->setObjectName(QString::fromUtf8(name));
        made->setMaxThreadCount(maxThreads);
    }
    return *made;
}

bool waitForPools(int ms) {
    QElapsedTimer waited;
    waited.start();
    QList<QThreadPool*> all{&pool()};
    {
        NamedPools& pools = namedPools();
        const std::lock_guard lock(pools.mutex);
        for (const auto& [name, named] : pools.byName)
            all.append(named);
    }
    all.append(QThreadPool::globalInstance());
    bool idle = true;
    for (QThreadPool* p : all)
        idle = p->waitForDone(std::max(0, ms - int(waited.elapsed()))) && idle;
    return idle;
}
} // namespace BackgroundThread
