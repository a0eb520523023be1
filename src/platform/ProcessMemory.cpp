/*
 * Asks glibc's allocator to give unused heap pages back to the system.
 */
#include "platform/ProcessMemory.h"

#include <malloc.h>

namespace ProcessMemory {
void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
} // namespace ProcessMemory
