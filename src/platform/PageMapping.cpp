#include "platform/PageMapping.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace PageMapping {

void mapForWriting(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (!data || bytes == 0)
        return;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(data) + bytes;
    // Older kernels refuse the advice (EINVAL); the pages then come one fault at a time as before.
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void touchForWriting(void* data, size_t bytes) {
    if (!data || bytes == 0)
        return;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    auto* first = static_cast<unsigned char*>(data);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = begin + bytes;
    // One byte in every page the range covers: the range's first byte, then each page's first byte.
    for (uintptr_t at = begin; at < end; at = (at & ~(page - 1)) + page)
        std::atomic_ref<unsigned char>(first[at - begin]).fetch_or(0, std::memory_order_relaxed);
}

} // namespace PageMapping
