#pragma once

// Scheduling of threads that do chores nobody waits for.
namespace BackgroundThread {
// Lowers the calling thread's CPU priority (Linux niceness 10) so that the UI thread and the user's
// other programs come first. Threads it starts afterwards inherit the lower priority. It cannot be
// raised again, so call it only on threads that serve background work alone.
void lowerCurrentThreadPriority();
} // namespace BackgroundThread
