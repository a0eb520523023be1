#include "platform/BackgroundThread.h"

#include <sys/resource.h>
#include <unistd.h>

namespace BackgroundThread {
void lowerCurrentThreadPriority() {
    // On Linux the niceness set for a thread id is that thread's own.
    const id_t thread = id_t(::gettid());
    if (::getpriority(PRIO_PROCESS, thread) < 10)
        ::setpriority(PRIO_PROCESS, thread, 10);
}
} // namespace BackgroundThread
