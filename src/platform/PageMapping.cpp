#include "platform/PageMapping.h"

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

} // namespace PageMapping
